// A picture handed to the converter, independent of any GUI library: its size,
// its pixel depth and where its rows lie in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nimbra::fax {

// Pixel layouts by depth:
//   1  bit 7 of a row's first byte is the leftmost pixel; 1 is white, 0 black
//   8  one grey level per pixel (0 black .. 255 white)
//   24 blue, green, red bytes per pixel
//   32 blue, green, red and an unused byte per pixel (a 32-bit 0xXXRRGGBB
//      word in little-endian memory)
struct RasterView {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    const std::uint8_t* bits = nullptr;   // the top row
    std::ptrdiff_t stride = 0;            // bytes from one row to the next (negative: bottom-up)

    const std::uint8_t* row(int y) const { return bits + stride * y; }
    std::size_t bytesPerRow() const { return static_cast<std::size_t>(stride < 0 ? -stride : stride); }
    bool supported() const
    {
        return bits && width > 0 && height > 0
            && (bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32)
            && bytesPerRow() >= (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
    }
};

} // namespace nimbra::fax
