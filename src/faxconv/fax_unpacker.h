// Turns a page of an NFX file back into black-and-white raster lines.
#pragma once

#include "nfx_reader.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace nimbra::fax {

// A decoded page: `rows` rows of width/8 bytes, bit 7 of a row's first byte is
// the leftmost pixel, 1 is black.
struct UnpackedPage {
    int width = 0;           // the page's width from its flags (1728 or 2048)
    int rows = 0;
    bool fine = false;
    int badCodes = 0;
    std::vector<std::uint8_t> bits;

    int bytesPerRow() const { return width / 8; }
    const std::uint8_t* row(int y) const { return bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerRow()); }
};

struct UnpackOptions {
    // Deliver every line of a standard-resolution page twice, so the picture
    // has the proportions of a fine page.
    bool doubleHeight = false;
    // Largest number of rows a picture may get; more gives -8 "Insufficient memory".
    int maxRows = 1 << 16;
};

// Decodes page `page` (1-based) line by line; `line` receives each delivered
// line (twice when doubling). Returns the count of bad codes met. Throws
// FaxError -8001 when the page is missing or the file ends inside it.
int unpackPage(NfxReader& reader, int page, const UnpackOptions& options,
               const std::function<void(const std::uint8_t* line, int width)>& line);

// Decodes page `page` into a picture of the page's width; lines of the other
// fax width are cut or padded with white.
UnpackedPage unpackPage(NfxReader& reader, int page, const UnpackOptions& options = {});

} // namespace nimbra::fax
