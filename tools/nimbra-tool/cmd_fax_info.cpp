// nimbra-tool fax-info: shows an NFX file's header and pages.
#include "command.h"

#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"

#include "common/cp1251.h"

#include <cstdio>

using namespace nimbra::fax;

namespace {

int run(const nimbra::tool::Args& args)
{
    nimbra::tool::expectPositional(args, 1);
    NfxReader reader;
    reader.open(args[0]);
    const auto& header = reader.header();
    const nimbra::DateTime created = unpackDosTime(header.created);
    std::printf("file: %s\ncreated: %02d.%02d.%04d %02d:%02d:%02d\nstation: \"%s\"\npages: %d\n", args[0].c_str(),
                created.day, created.month, created.year, created.hour, created.minute, created.second,
                nimbra::cp1251ToUtf8(header.stationId).c_str(), reader.pageCount());
    for (int page = 1; page <= reader.pageCount(); ++page) {
        const NfxPageHeader ph = reader.locatePage(page);
        int records = 0;
        std::vector<std::uint8_t> record;
        while (reader.readRecord(record))
            ++records;
        int lines = 0;
        const int bad = unpackPage(reader, page, {}, [&](const std::uint8_t*, int) { ++lines; });
        std::printf("page %d: offset %llu, %u bytes, flags %u (%s, %d pixels%s), %d records, %d lines, %d bad codes\n",
                    page, static_cast<unsigned long long>(reader.pageOffset()), ph.dataLength, ph.flags,
                    ph.fine() ? "fine" : "standard", ph.width(), ph.hasLengthWords() ? ", length words" : "",
                    records, lines, bad);
    }
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(fax_info, "fax-info", "FILE", "show an NFX fax file's header, pages, flags and lines per page", run)
