// The built-in fax font and the layout of text into fax lines and pages.
#include "faxconv/fax_font.h"
#include "faxconv/text_pages.h"
#include "test_support.h"

#include "common/fax_error.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbra::fax;
using faxtest::Bytes;

namespace {

bool pixel(const Bytes& row, int x)
{
    return row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1;
}

Bytes drawn(std::string_view text, FontType type, int row, int width)
{
    Bytes raw(static_cast<std::size_t>((width + 7) / 8) + 4, 0);
    FaxFont::builtIn().drawRow(text, type, row, raw.data(), width);
    return raw;
}

} // namespace

TEST(FaxFont, ResourceMatchesItsGenerator)
{
#ifndef FAXFONT_GENERATOR
    GTEST_SKIP() << "the generator was not built (no FreeType)";
#else
    const char* font = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << font << " is missing (package xfonts-terminus)";
    faxtest::TempDir dir;
    const std::string out = dir.file("faxfont.bin");
    ASSERT_EQ(std::system((std::string(FAXFONT_GENERATOR) + " --out '" + out + "'").c_str()), 0);
    EXPECT_EQ(faxtest::readFile(out), faxtest::readFile(NIMBRA_SOURCE_DIR "/resources/faxfont/faxfont.bin"));
#endif
}

TEST(FaxFont, EveryLetterDigitAndSignHasItsOwnGlyph)
{
    for (FontType type : {FontType::ffSmall, FontType::ffStandard}) {
        const int w = FaxFont::glyphWidth(type);
        std::vector<std::vector<Bytes>> glyphs;
        for (int code = 0; code < 256; ++code) {
            const std::string ch(1, static_cast<char>(code));
            std::vector<Bytes> rows;
            bool black = false;
            for (int r = 0; r < FaxFont::glyphHeight(type); ++r) {
                rows.push_back(drawn(ch, type, r, w));
                for (int x = 0; x < w; ++x)
                    black = black || pixel(rows.back(), x);
            }
            const bool printable = (code > 0x20 && code < 0x7F) || code >= 0xC0 || code == 0xA8 || code == 0xB8;
            if (printable) {
                EXPECT_TRUE(black) << "code " << code << (type == FontType::ffSmall ? " small" : " standard");
            }
            if (code == ' ' || code < 0x20) {
                EXPECT_FALSE(black) << "code " << code;
            }
            glyphs.push_back(rows);
        }
        EXPECT_NE(glyphs[0xC1], glyphs['B']);   // Б and B: a wrong code mapping would mix them
        // The standard glyphs of the Cyrillic letters all differ; the small ones are
        // too low for that (з and э differ by one pixel of the source).
        if (type == FontType::ffSmall)
            continue;
        for (int a = 0xC0; a < 0x100; ++a)
            for (int b = a + 1; b < 0x100; ++b)
                EXPECT_NE(glyphs[static_cast<std::size_t>(a)], glyphs[static_cast<std::size_t>(b)]) << a << " " << b;
    }
}

TEST(FaxFont, RowsAreGlyphsSideBySideCutAtTheWidth)
{
    const std::string text = "Ж1;\xFF";
    for (FontType type : {FontType::ffSmall, FontType::ffStandard}) {
        const int w = FaxFont::glyphWidth(type);
        for (int r = 0; r < FaxFont::glyphHeight(type); ++r) {
            const Bytes line = drawn(text, type, r, 1728);
            for (std::size_t i = 0; i < text.size(); ++i) {
                const Bytes single = drawn(text.substr(i, 1), type, r, w);
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(pixel(line, static_cast<int>(i) * w + x), pixel(single, x)) << i << "," << r << "," << x;
            }
            for (int x = static_cast<int>(text.size()) * w; x < 1728; ++x)
                ASSERT_FALSE(pixel(line, x));
            // Cut at a width inside the second glyph: nothing beyond it, even in the buffer's spare bytes.
            const int cut = w + 5;
            const Bytes cutLine = drawn(text, type, r, cut);
            for (int x = 0; x < static_cast<int>(cutLine.size()) * 8; ++x)
                ASSERT_EQ(pixel(cutLine, x), x < cut && pixel(line, x)) << x;
        }
    }
    // Fine resolution uses every glyph row twice.
    const auto standard = FaxFont::builtIn().renderLine("Abc", FontType::ffStandard, false, 1728);
    const auto fine = FaxFont::builtIn().renderLine("Abc", FontType::ffStandard, true, 1728);
    ASSERT_EQ(standard.size(), 16u);
    ASSERT_EQ(fine.size(), 32u);
    for (std::size_t r = 0; r < standard.size(); ++r) {
        EXPECT_EQ(fine[2 * r], standard[r]);
        EXPECT_EQ(fine[2 * r + 1], standard[r]);
    }
}

TEST(FaxFont, ResourceOfTheWrongSizeIsRefused)
{
    const Bytes shortResource(100, 0);
    try {
        FaxFont font(shortResource);
        FAIL() << "accepted";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecFontFileNotFound);
        EXPECT_STREQ(e.what(), "NFXFONT.FNT not found, or resource bad");
    }
}

TEST(TextPages, LinesTabsFormFeedsAndPages)
{
    using Pages = std::vector<std::vector<std::string>>;
    struct Case { const char* what; std::string text; TextLayout layout; Pages pages; } cases[] = {
        {"CR LF and LF end lines", "one\r\ntwo\nthree", {80, 60, 4}, {{"one", "two", "three"}}},
        {"a last line end adds no line", "one\n", {80, 60, 4}, {{"one"}}},
        {"blank lines are kept", "a\n\n\nb\n", {80, 60, 4}, {{"a", "", "", "b"}}},
        {"no text is one blank line", "", {80, 60, 4}, {{""}}},
        {"tabs go to the next stop", "a\tb\tcdef\tg\t\th", {80, 60, 4}, {{"a   b   cdef    g       h"}}},
        {"tab stop 8", "\tx", {80, 60, 8}, {{"        x"}}},
        {"lines are cut", "abcdefghij\nxy", {4, 60, 4}, {{"abcd", "xy"}}},
        {"a form feed ends the page", "a\nb\fc\nd", {80, 60, 4}, {{"a", "b"}, {"c", "d"}}},
        {"a form feed on its own line", "a\n\f\nb", {80, 60, 4}, {{"a"}, {"", "b"}}},
        {"a leading form feed makes no empty page", "\fa", {80, 60, 4}, {{"a"}}},
        {"lines per page", "1\n2\n3\n4\n5", {80, 2, 4}, {{"1", "2"}, {"3", "4"}, {"5"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layoutTextPages(c.text, c.layout), c.pages) << c.what;

    // Tabs stop at 255 characters.
    const auto pages = layoutTextPages(std::string(250, 'x') + "\t\tyz", {1000, 60, 4});
    EXPECT_EQ(pages[0][0].size(), 255u);

    // Characters per line: (W div glyph width) - (M div glyph width).
    EXPECT_EQ(charsPerLine(1728, 50, 20), 86 - 2);
    EXPECT_EQ(charsPerLine(1728, 0, 12), 144);
    EXPECT_EQ(charsPerLine(2048, 50, 12), 170 - 4);
}
