// What the fax-line emulator received: its TIFF files read with libtiff, and
// the fields of its one-line call summaries.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace nimbra::peers {

struct TiffPage {
    int width = 0;
    int rows = 0;
    float yResolution = 0;
    std::vector<std::vector<std::uint8_t>> lines; // 1 = black
};

inline std::vector<TiffPage> readTiff(const std::string& path)
{
    std::vector<TiffPage> pages;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return pages;
    do {
        TiffPage page;
        std::uint32_t width = 0, rows = 0;
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        page.width = static_cast<int>(width);
        page.rows = static_cast<int>(rows);
        std::vector<std::uint8_t> line(TIFFScanlineSize(tiff));
        for (std::uint32_t y = 0; y < rows; ++y) {
            if (TIFFReadScanline(tiff, line.data(), y) < 0)
                break;
            auto black = line;
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (auto& b : black)
                    b = static_cast<std::uint8_t>(~b);
            page.lines.push_back(black);
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

// The value of `key=` in faxline's line for a call.
inline std::string field(const std::string& summary, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(summary, m, std::regex(key + "=(\\S+)")))
        return m[1];
    return {};
}

} // namespace nimbra::peers
