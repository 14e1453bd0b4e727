/*
 * Keeps the built-in fax font as a copy of a compiled-in byte resource and draws one pixel row of
 * a text line into a raw bit buffer, with small 8-row or standard 16-row glyphs. renderLine calls
 * drawRow for each glyph row and doubles every row at fine resolution.
 */
#include "fax_font.h"

#include "common/fax_error.h"

#include <algorithm>

namespace nimbra::fax {

// The bytes of resources/faxfont/faxfont.bin, compiled in by the build.
extern const std::uint8_t kFaxFontResource[FaxFont::kResourceSize];

namespace {

constexpr std::size_t kSmallBytes = 16;      // per glyph: 8 rows of 2 bytes
constexpr std::size_t kStandardBytes = 48;   // per glyph: 16 rows of 3 bytes
// The standard glyphs follow the 256 small ones in the resource.
constexpr std::size_t kStandardStart = 256 * kSmallBytes;

} // namespace

const FaxFont& FaxFont::builtIn()
{
    static const FaxFont font(std::span<const std::uint8_t>(kFaxFontResource, kResourceSize));
    return font;
}

FaxFont::FaxFont(std::span<const std::uint8_t> resource)
{
    // A resource of any other size is rejected as a missing font.
    if (resource.size() != kResourceSize)
        throw FaxError(ecFontFileNotFound);
    data_.assign(resource.begin(), resource.end());
}

void FaxFont::drawRow(std::string_view text, FontType type, int row, std::uint8_t* raw, int width) const
{
    const bool small = type == FontType::ffSmall;
    const int glyphW = glyphWidth(type);
    if (row < 0 || row >= glyphHeight(type))
        return;
    const std::size_t rowBytes = small ? 2 : 3;
    const std::size_t base = small ? 0 : kStandardStart;
    const std::size_t glyphBytes = small ? kSmallBytes : kStandardBytes;
    int x = 0;
    for (const char ch : text) {
        if (x >= width)
            break;
        const std::uint8_t* glyph = data_.data() + base + static_cast<unsigned char>(ch) * glyphBytes
            + static_cast<std::size_t>(row) * rowBytes;
        // The glyph row as the top bits of a 32-bit word, shifted into place.
        std::uint32_t bits = static_cast<std::uint32_t>(glyph[0]) << 24 | static_cast<std::uint32_t>(glyph[1]) << 16;
        if (!small)
            bits |= static_cast<std::uint32_t>(glyph[2]) << 8;
        const int visible = std::min(glyphW, width - x);
        // Pixels past width are masked off; with 5 pixels left, only a glyph row's top 5 bits
        // stay.
        bits &= visible >= 32 ? ~0u : ~(~0u >> visible);
        // Bits are ORed in from bit x % 8 of byte x / 8. For x = 12, byte 1 gets the top four bits
        // shifted right by 4, and the loop stops once no bits are left.
        for (int shift = x % 8, byte = x / 8; bits != 0; ++byte) {
            raw[byte] |= static_cast<std::uint8_t>(bits >> (24 + shift));
            bits <<= 8 - shift;
            shift = 0;
        }
        x += glyphW;
    }
}

std::vector<std::vector<std::uint8_t>> FaxFont::renderLine(std::string_view text, FontType type, bool fine, int width) const
{
    std::vector<std::vector<std::uint8_t>> rows;
    const auto rowBytes = static_cast<std::size_t>((width + 7) / 8);
    for (int r = 0; r < glyphHeight(type); ++r) {
        std::vector<std::uint8_t> raw(rowBytes, 0);
        drawRow(text, type, r, raw.data(), width);
        // The row is copied once, then moved in as its fine duplicate.
        rows.push_back(raw);
        if (fine)
            rows.push_back(std::move(raw));
    }
    return rows;
}

} // namespace nimbra::fax
