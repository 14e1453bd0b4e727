// Builds the fax font resource faxfont.bin (16384 bytes) from a bitmap font
// that FreeType can read, one glyph per Windows-1251 code:
//
//   bytes     0..4095   small font: 256 glyphs of 8 rows x 2 bytes, 12 pixels wide
//   bytes  4096..16383  standard font: 256 glyphs of 16 rows x 3 bytes, 20 pixels wide
//
// A glyph row's leftmost pixel is bit 7 of its first byte; 1 is black.
//
// A standard-resolution fax line is about twice as tall as a pixel is wide. The
// standard glyph is therefore the source cell (8 x 16 square pixels) with every
// pixel doubled in width: the same shape, nothing lost. The small glyph keeps
// the source width and joins source rows 2r-1 and 2r into row r (a pixel is
// black when either has it; this pairing keeps the dots of ':' and ';' apart).
// Both are centred in their glyph width.
//
//   generate_faxfont [--font FONT] --out FILE
//
// Default font: Terminus 8x16 (Debian package xfonts-terminus, SIL Open Font
// License 1.1, see OFL.txt).
#include "common/cp1251.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";

struct Target {
    int width;        // pixels
    int rows;
    int rowBytes;
    int xScale;       // target pixels per source pixel across
    int yScale;       // source rows per target row (2: rows 2r-1 and 2r joined)
};

constexpr Target kSmall{12, 8, 2, 1, 2};
constexpr Target kStandard{20, 16, 3, 2, 1};

// The Unicode code point of a Windows-1251 byte (0 for the unassigned 0x98).
char32_t codePoint(unsigned char byte)
{
    const std::string utf8 = nimbra::cp1251ToUtf8(std::string(1, static_cast<char>(byte)));
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    if (s[0] < 0x80)
        return s[0];
    if ((s[0] & 0xE0) == 0xC0)
        return static_cast<char32_t>((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
    const char32_t cp = static_cast<char32_t>((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    return cp == 0xFFFD ? 0 : cp;
}

class Font {
public:
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    Font(FT_Library library, const std::string& path)
    {
        if (FT_New_Face(library, path.c_str(), 0, &face_) != 0)
            throw std::runtime_error("cannot read font " + path);
        if (face_->num_fixed_sizes < 1 || FT_Select_Size(face_, 0) != 0)
            throw std::runtime_error(path + " is not a bitmap font");
        width_ = face_->available_sizes[0].width;
        height_ = face_->available_sizes[0].height;
        ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
    }
    ~Font() { FT_Done_Face(face_); }

    // The glyph cell of `cp` as rows of 0/1 pixels; blank when the font lacks it.
    std::vector<std::vector<std::uint8_t>> cell(char32_t cp) const
    {
        std::vector<std::vector<std::uint8_t>> pixels(static_cast<std::size_t>(height_),
                                                      std::vector<std::uint8_t>(static_cast<std::size_t>(width_)));
        if (cp < 0x20 || cp == 0x7F || FT_Get_Char_Index(face_, cp) == 0)
            return pixels;
        if (FT_Load_Char(face_, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
            throw std::runtime_error("cannot render a glyph");
        const FT_GlyphSlot g = face_->glyph;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x) {
                const int cx = g->bitmap_left + static_cast<int>(x);
                const int cy = ascent_ - g->bitmap_top + static_cast<int>(y);
                const unsigned char byte = g->bitmap.buffer[static_cast<int>(y) * g->bitmap.pitch + static_cast<int>(x / 8)];
                if (cx >= 0 && cx < width_ && cy >= 0 && cy < height_ && (byte >> (7 - x % 8) & 1))
                    pixels[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = 1;
            }
        return pixels;
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    FT_Face face_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int ascent_ = 0;
};

// True when target row `row` has source pixel column `x` black.
bool blackAt(const std::vector<std::vector<std::uint8_t>>& pixels, const Target& target, int row, int x)
{
    const auto sx = static_cast<std::size_t>(x);
    if (target.yScale == 1)
        return pixels[static_cast<std::size_t>(row)][sx];
    const bool above = row > 0 && pixels[static_cast<std::size_t>(2 * row - 1)][sx];
    return above || pixels[static_cast<std::size_t>(2 * row)][sx];
}

// Appends the 256 glyphs of one size to `out`.
void addFont(const Font& font, const Target& target, std::vector<std::uint8_t>& out)
{
    const int width = font.width() * target.xScale;
    if (font.height() != target.rows * target.yScale || width > target.width)
        throw std::runtime_error("font cell " + std::to_string(font.width()) + "x" + std::to_string(font.height())
                                 + " does not fit " + std::to_string(target.width) + "x" + std::to_string(target.rows));
    const int left = (target.width - width) / 2;
    for (int code = 0; code < 256; ++code) {
        const auto pixels = font.cell(codePoint(static_cast<unsigned char>(code)));
        for (int row = 0; row < target.rows; ++row) {
            std::array<std::uint8_t, 3> bytes{};
            for (int px = 0; px < width; ++px) {
                if (blackAt(pixels, target, row, px / target.xScale)) {
                    const int x = left + px;
                    bytes[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            out.insert(out.end(), bytes.begin(), bytes.begin() + target.rowBytes);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::string fontPath = kDefaultFont, outPath;
    bool usage = argc % 2 == 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--font")
            fontPath = argv[i + 1];
        else if (option == "--out")
            outPath = argv[i + 1];
        else
            usage = true;
    }
    if (outPath.empty() || usage) {
        std::fprintf(stderr, "usage: generate_faxfont [--font FONT] --out FILE\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "generate_faxfont: FreeType does not start\n");
        return 1;
    }
    try {
        std::vector<std::uint8_t> data;
        {
            const Font font(library, fontPath);
            addFont(font, kSmall, data);
            addFont(font, kStandard, data);
        }
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + outPath);
        FT_Done_FreeType(library);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "generate_faxfont: %s\n", e.what());
        FT_Done_FreeType(library);
        return 1;
    }
}
