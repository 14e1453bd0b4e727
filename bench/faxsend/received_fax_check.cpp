// received_fax_check FILE.nfx RECEIVED.tif [HEADER-ROWS]
//
// Whether a fax arrived pixel-exact: every page of the TIFF that faxline's
// receiver wrote holds the NFX file's page row for row, behind the sender's
// eight blank lines (and the rows of a header line). Prints "exact" or what
// differs; exit status 0 only when exact. For the benchmark scripts.
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"

#include "peers/received_fax.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace nimbra::fax;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: received_fax_check FILE.nfx RECEIVED.tif [HEADER-ROWS]\n");
        return 2;
    }
    constexpr int kLeadingBlankLines = 8;
    const int top = kLeadingBlankLines + (argc > 3 ? std::atoi(argv[3]) : 0);
    try {
        NfxReader reader;
        reader.open(argv[1]);
        const auto pages = nimbra::peers::readTiff(argv[2]);
        if (static_cast<int>(pages.size()) != reader.pageCount()) {
            std::printf("%zu pages received of %d\n", pages.size(), reader.pageCount());
            return 1;
        }
        int differing = 0;
        for (int p = 1; p <= reader.pageCount(); ++p) {
            const UnpackedPage sent = unpackPage(reader, p);
            const auto& got = pages[static_cast<std::size_t>(p - 1)];
            if (got.rows != top + sent.rows) {
                std::printf("page %d: %d rows received of %d\n", p, got.rows, top + sent.rows);
                return 1;
            }
            for (int y = 0; y < sent.rows; ++y)
                differing += !std::equal(got.lines[static_cast<std::size_t>(top + y)].begin(),
                                         got.lines[static_cast<std::size_t>(top + y)].end(), sent.row(y));
        }
        if (differing > 0) {
            std::printf("%d rows differ\n", differing);
            return 1;
        }
        std::printf("exact\n");
        return 0;
    } catch (const std::exception& e) {
        std::printf("unreadable: %s\n", e.what());
        return 1;
    }
}
