// Whether a fax arrived as sent: the pages of the NFX file the program sent
// against the TIFF file the receiving fax machine wrote, row by row behind
// the sender's leading blank lines.
#pragma once

#include "peers/received_fax.h"

#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"

#include <algorithm>
#include <string>

namespace nimbra::peers {

// The blank lines the sender puts before every page.
inline constexpr int kSenderBlankLines = 8;

// "" when every page of `nfx` arrived in `tiff` pixel for pixel; else what differs.
inline std::string differencesFromSent(const std::string& nfx, const std::string& tiff)
{
    fax::NfxReader reader;
    reader.open(nfx);
    const auto pages = readTiff(tiff);
    if (static_cast<int>(pages.size()) != reader.pageCount())
        return std::to_string(pages.size()) + " page(s) received of " + std::to_string(reader.pageCount());
    for (int p = 1; p <= reader.pageCount(); ++p) {
        const fax::UnpackedPage sent = fax::unpackPage(reader, p);
        const TiffPage& got = pages[p - 1];
        const std::string page = "page " + std::to_string(p) + ": ";
        if (got.width != sent.width || got.rows != kSenderBlankLines + sent.rows)
            return page + std::to_string(got.width) + "x" + std::to_string(got.rows) + " received, "
                + std::to_string(sent.width) + "x" + std::to_string(kSenderBlankLines + sent.rows) + " sent";
        for (int y = 0; y < kSenderBlankLines; ++y)
            if (!std::all_of(got.lines[y].begin(), got.lines[y].end(), [](auto b) { return b == 0; }))
                return page + "leading line " + std::to_string(y) + " is not blank";
        for (int y = 0; y < sent.rows; ++y)
            if (!std::equal(got.lines[kSenderBlankLines + y].begin(), got.lines[kSenderBlankLines + y].end(),
                            sent.row(y)))
                return page + "row " + std::to_string(y) + " differs";
    }
    return {};
}

} // namespace nimbra::peers
