// Fuzz target: any bytes as an NFX file (header, page location, records, page
// decoding) and as a raw coded page. Nothing may crash, hang or leak.
#include "faxconv/fax_unpacker.h"
#include "faxconv/mh_decoder.h"
#include "faxconv/nfx_reader.h"

#include "common/fax_error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace nimbra::fax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes as a coded page.
    MhDecoder decoder([](const std::uint8_t* line, int width) {
        volatile std::uint8_t sink = line[width / 8 - 1];
        (void)sink;
    });
    decoder.feed(data, size);

    // The bytes as a file.
    NfxReader reader;
    try {
        reader.openMemory(std::vector<std::uint8_t>(data, data + size));
    } catch (const FaxError&) {
        return 0;
    }
    UnpackOptions options;
    options.doubleHeight = true;
    options.maxRows = 4096;
    for (int page = 1; page <= reader.pageCount() && page <= 4; ++page) {
        try {
            const UnpackedPage picture = unpackPage(reader, page, options);
            if (picture.bits.size() != static_cast<std::size_t>(picture.rows) * static_cast<std::size_t>(picture.bytesPerRow()))
                __builtin_trap();
        } catch (const FaxError&) {
        }
    }
    return 0;
}
