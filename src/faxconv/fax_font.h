// The built-in fax font: for every Windows-1251 code a small glyph (12 x 8
// pixels) and a standard glyph (20 x 16 pixels), used to write text lines into
// fax pages (the page header line, text pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nimbra::fax {

enum class FontType { ffStandard, ffSmall };

class FaxFont {
public:
    static constexpr std::size_t kResourceSize = 16384;

    // The font compiled into the program.
    static const FaxFont& builtIn();
    // A font from resource bytes in the same layout (small glyphs, then the
    // standard ones); anything but 16384 bytes gives FaxError -8052.
    explicit FaxFont(std::span<const std::uint8_t> resource);

    static int glyphWidth(FontType type) { return type == FontType::ffSmall ? 12 : 20; }
    static int glyphHeight(FontType type) { return type == FontType::ffSmall ? 8 : 16; }

    // ORs glyph row `row` (0 .. glyphHeight-1) of every character of `text`
    // (Windows-1251 bytes) into a raw line: glyphs side by side from pixel 0,
    // no gaps, cut at `width` pixels. Bit 7 of raw[0] is the leftmost pixel,
    // 1 is black; raw holds at least (width+7)/8 bytes.
    void drawRow(std::string_view text, FontType type, int row, std::uint8_t* raw, int width) const;

    // The raster rows of one text line, each (width+7)/8 bytes: glyphHeight
    // rows, every one twice at fine resolution.
    std::vector<std::vector<std::uint8_t>> renderLine(std::string_view text, FontType type, bool fine, int width) const;

private:
    std::vector<std::uint8_t> data_;
};

} // namespace nimbra::fax
