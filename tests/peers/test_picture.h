// The pictures the line tests and benchmarks send, converted into one-page
// NFX files as the program converts its pages.
#pragma once

#include "faxconv/fax_converter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nimbra::peers {

// A colour picture with shapes of many run lengths: stripes, a chequer board,
// a grey ramp (dithered by the converter) and solid blocks.
inline std::vector<std::uint32_t> drawPicture(int width, int height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
            if (y < 40)
                p = (x / (1 + y / 4)) % 2 ? 0x000000 : 0xFFFFFF;          // stripes of growing width
            else if (y < 120 && x < 800)
                p = ((x / 8) + (y / 8)) % 2 ? 0x202020 : 0xF0F0F0;        // chequer board
            else if (y < 120)
                p = 0x010101u * static_cast<std::uint32_t>((x - 800) * 255 / (width - 800)); // grey ramp
            else if ((x / 100 + y / 50) % 3 == 0)
                p = 0x103080;                                           // dark blue blocks
        }
    return pixels;
}

// A 32-bit picture converted into a one-page NFX file as the program
// converts its pages, at standard resolution (half height) or fine (every row).
inline void convertPixels(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height,
                          bool fine = false)
{
    fax::RasterView view;
    view.width = width;
    view.height = height;
    view.bitsPerPixel = 32;
    view.bits = reinterpret_cast<const std::uint8_t*>(pixels.data());
    view.stride = width * 4;
    fax::FaxConverter converter;
    converter.setOptions(fax::coDoubleWidth | fax::coHalfHeight);
    converter.setResolution(fine ? fax::FaxResolution::frHigh : fax::FaxResolution::frNormal);
    converter.setOutFileName(path);
    converter.ConvertBitmap(&view);
}

// The picture above, converted.
inline void convertPicture(const std::string& path, int height, bool fine = false)
{
    const int width = 1600;
    convertPixels(path, drawPicture(width, height), width, height, fine);
}

} // namespace nimbra::peers
