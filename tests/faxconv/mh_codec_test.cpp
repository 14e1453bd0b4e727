// The Modified Huffman line coder and decoder, checked against each other and
// against libtiff's CCITT Group 3 one-dimensional codec.
#include "faxconv/mh_decoder.h"
#include "faxconv/mh_codes.h"
#include "faxconv/mh_encoder.h"
#include "faxconv/nfx_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nimbra::fax;
using faxtest::Bytes;

namespace {

// Coded lines of a page: every line, then the end-of-page record.
Bytes codePage(MhLineCoder& coder, const std::vector<Bytes>& rows)
{
    Bytes coded;
    for (const auto& row : rows) {
        const auto line = coder.codeLine(row.data());
        coded.insert(coded.end(), line.begin(), line.end());
    }
    coded.insert(coded.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    return coded;
}

Bytes toBytes(std::span<const std::uint8_t> s)
{
    return Bytes(s.begin(), s.end());
}

Bytes withEndOfPage(Bytes coded)
{
    coded.insert(coded.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    return coded;
}

std::vector<Bytes> decodeAll(const Bytes& coded, int* badCodes = nullptr)
{
    std::vector<Bytes> lines;
    MhDecoder decoder([&](const std::uint8_t* line, int width) { lines.emplace_back(line, line + width / 8); });
    decoder.feed(coded.data(), coded.size());
    if (badCodes)
        *badCodes = decoder.badCodes();
    return lines;
}

} // namespace

TEST(MhLineCoder, BlankLineIsTheSixByteRecord)
{
    MhLineCoder coder(kStandardWidth);
    const Bytes expected(std::begin(kBlankLine1728), std::end(kBlankLine1728));
    EXPECT_EQ(toBytes(coder.codeBlankLine()), expected);
    const Bytes white(216, 0);
    EXPECT_EQ(toBytes(coder.codeLine(white.data(), 50)), expected);
}

TEST(MhLineCoder, ClosesWithFillAndOneZeroByteOrTwoOnAByteBoundary)
{
    // Code bits after the 16-bit EOL, for a line white but for black [from, to):
    //   8..15: white 8 (5) + black 7 (5) + make-up 1664 (6) + white 49 (8) = 40 bits
    //   8..14: white 8 (5) + black 6 (4) + make-up 1664 (6) + white 50 (8) = 39 bits
    //   none:  make-up 1728 (9) + white 0 (8) = 33 bits
    struct Case { int from, to; std::size_t size; } cases[] = {
        {8, 15, 7},   // 40 bits end on a boundary: 5 bytes and two 0 bytes
        {8, 14, 6},   // 39 bits: fill to 5 bytes and one 0 byte
        {0, 0, 6},
    };
    MhLineCoder coder(kStandardWidth);
    for (const auto& c : cases) {
        Bytes raw(216, 0);
        faxtest::paint(raw, c.from, c.to);
        const Bytes line = toBytes(coder.codeLine(raw.data()));
        ASSERT_EQ(line.size(), c.size) << c.from;
        EXPECT_NE(line[c.size == 7 ? 4 : 3], 0) << c.from;
        EXPECT_EQ(line.back(), 0);
        EXPECT_EQ(line[line.size() - 2] == 0, c.size == 7) << c.from;
        EXPECT_EQ(decodeAll(withEndOfPage(line)), std::vector<Bytes>{raw});
    }
}

TEST(MhLineCoder, MarginAndDoubleWidthAddUpToTheLineWidth)
{
    // A raw line with black pixels 0..9 and 700..899.
    Bytes raw(512, 0);
    faxtest::paint(raw, 0, 10);
    faxtest::paint(raw, 700, 900);
    struct Case { int margin; bool doubled; std::vector<std::pair<int, int>> black; } cases[] = {
        {0, false, {{0, 10}, {700, 900}}},
        {50, false, {{50, 60}, {750, 950}}},
        {100, true, {{200, 220}, {1600, 1728}}},   // 2*(700..799) fill the rest of the line
        {1000, false, {{1000, 1010}, {1700, 1728}}},  // cut at W - M: raw pixels from 728 on are not coded
        {1728, false, {}},
    };
    MhLineCoder coder(kStandardWidth);
    for (const auto& c : cases) {
        const auto lines = decodeAll(withEndOfPage(toBytes(coder.codeLine(raw.data(), c.margin, c.doubled))));
        ASSERT_EQ(lines.size(), 1u) << c.margin;
        Bytes expected(216, 0);
        for (auto [from, to] : c.black)
            faxtest::paint(expected, from, to);
        EXPECT_EQ(lines[0], expected) << "margin " << c.margin << (c.doubled ? " doubled" : "");
    }
}

TEST(MhLineCoder, LibtiffDecodesOurLines)
{
    faxtest::TempDir dir;
    for (int width : {kStandardWidth, kWideWidth}) {
        MhLineCoder coder(width);
        const auto rows = faxtest::sampleRows(width);
        const auto decoded = faxtest::libtiffDecode(dir.file("ours.tif"), codePage(coder, rows), width, static_cast<int>(rows.size()));
        ASSERT_EQ(decoded.size(), rows.size()) << width;
        for (std::size_t y = 0; y < rows.size(); ++y)
            ASSERT_EQ(decoded[y], rows[y]) << "width " << width << " row " << y;
    }
}

TEST(MhDecoder, DecodesLibtiffLines)
{
    faxtest::TempDir dir;
    for (int width : {kStandardWidth, kWideWidth}) {
        const auto rows = faxtest::sampleRows(width);
        Bytes coded = faxtest::libtiffEncode(dir.file("theirs.tif"), rows, width);
        coded.insert(coded.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
        int bad = -1;
        const auto lines = decodeAll(coded, &bad);
        EXPECT_EQ(bad, 0);
        ASSERT_EQ(lines.size(), rows.size()) << width;
        for (std::size_t y = 0; y < rows.size(); ++y)
            ASSERT_EQ(lines[y], rows[y]) << "width " << width << " row " << y;
    }
}

namespace {

// Packs a string of '0'/'1' (blanks ignored) into bytes, first bit lowest.
Bytes bitsToBytes(const std::string& bits)
{
    Bytes out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<std::uint8_t>(1 << (n % 8));
        ++n;
    }
    return out;
}

const std::string EOL = "000000000001 ";
const std::string WHITE_LINE = "010011011 00110101 ";          // white 1728 as make-up + 0
const std::string WHITE_3_BLACK_1725 = "1000 0000001100100 000001011010 ";  // 3, 1664 + 61

} // namespace

TEST(MhDecoder, FollowsTheReadingRules)
{
    Bytes halfBlack(216, 0);
    faxtest::paint(halfBlack, 3, 1728);
    const Bytes white(216, 0);
    struct Case {
        const char* rule;
        std::string bits;
        std::vector<Bytes> lines;
        int badCodes;
        bool pageEnded;
    } cases[] = {
        {"codes before the first EOL are skipped",
         "1101 0111 0011 " + WHITE_3_BLACK_1725 + EOL + WHITE_LINE + EOL + EOL + EOL, {white}, 0, true},
        {"a line is delivered at the EOL that ends it",
         EOL + WHITE_3_BLACK_1725 + "0000" + EOL + WHITE_LINE + EOL + EOL + EOL, {halfBlack, white}, 0, true},
        {"a line of another length is dropped",
         EOL + "011010100 00101001 " + EOL + WHITE_LINE + EOL + EOL + EOL, {white}, 0, true},   // 960 + 40
        {"an invalid code counts and decoding resumes",
         EOL + "00000000 1 1 1 " + WHITE_LINE + EOL + WHITE_LINE + EOL + EOL + EOL, {white, white}, 1, true},
        {"runs reaching byte 512 are dropped",
         EOL + "000000011111 000000011111 000000011111 " + WHITE_LINE + EOL + EOL + EOL, {}, 0, true},
        {"three EOLs in a row end the page",
         EOL + WHITE_LINE + EOL + EOL + EOL + WHITE_LINE + EOL + EOL, {white}, 0, true},
        {"without three EOLs the page goes on",
         EOL + WHITE_LINE + EOL + EOL + WHITE_LINE + EOL, {white, white}, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> lines;
        MhDecoder decoder([&](const std::uint8_t* line, int width) { lines.emplace_back(line, line + width / 8); });
        const Bytes coded = bitsToBytes(c.bits);
        EXPECT_EQ(decoder.feed(coded.data(), coded.size()), !c.pageEnded) << c.rule;
        EXPECT_EQ(lines, c.lines) << c.rule;
        EXPECT_EQ(decoder.badCodes(), c.badCodes) << c.rule;
    }
}

namespace {

// The code words of one run as text, first bit first: make-up 2560 while the
// run is longer, a make-up code for 64 or more, then the terminating code.
std::string runCodes(Colour colour, int run)
{
    std::string bits;
    for (; run > kMaxMakeUp; run -= kMaxMakeUp)
        bits += extendedMakeUpCodes().back().bits;
    if (run >= 64) {
        const auto makeUp = makeUpCodes(colour);
        const std::size_t index = static_cast<std::size_t>(run / 64 - 1);
        bits += index < makeUp.size() ? makeUp[index].bits : extendedMakeUpCodes()[index - makeUp.size()].bits;
    }
    return bits + terminatingCodes(colour)[static_cast<std::size_t>(run % 64)].bits;
}

// A line coded pixel by pixel: the line's pixels are laid out first (margin,
// raw pixels each `scale` times, the last colour up to the line end), then
// every colour change ends a run.
Bytes codeByPixels(const Bytes& raw, int width, int margin, int scale)
{
    const int lead = std::min(margin * scale, width);
    const int pixels = std::max(0, width - margin * scale) / scale;
    std::vector<int> line(static_cast<std::size_t>(width), 0);
    for (int x = lead; x < width; ++x) {
        const int p = std::min((x - lead) / scale, pixels - 1);
        line[static_cast<std::size_t>(x)] = p < 0 ? 0 : raw[static_cast<std::size_t>(p / 8)] >> (7 - p % 8) & 1;
    }
    std::string bits = "0000000000000001";   // fill and EOL
    int colour = 0, run = 0;
    for (int x = 0; x < width; ++x) {
        if (line[static_cast<std::size_t>(x)] != colour) {
            bits += runCodes(static_cast<Colour>(colour), run);
            colour ^= 1;
            run = 0;
        }
        ++run;
    }
    bits += runCodes(static_cast<Colour>(colour), run);
    do
        bits += '0';
    while (bits.size() % 8 != 0);
    return bitsToBytes(bits + "00000000");
}

} // namespace

TEST(MhLineCoder, BytesMatchAPlainPixelByPixelCoder)
{
    // Runs across and along the 64-pixel words, line widths and margins that
    // end the raw pixels inside a word, and runs around and beyond the largest
    // make-up code. Each raw line has just the bytes the coder may read.
    std::mt19937 rng(7);
    for (int width : {kStandardWidth, kWideWidth, 1, 63, 65, 700, 6000})
        for (int margin : {0, 1, 50, 64, 333, width - 1, width})
            for (int scale : {1, 2}) {
                const auto bytes = static_cast<std::size_t>(MhLineCoder::rawBytesRead(width, margin, scale == 2));
                const int pixels = 8 * static_cast<int>(bytes);
                std::vector<Bytes> rows;
                for (int maxRun : {1, 3, 64, 200, 3000}) {
                    Bytes raw(bytes, 0);
                    std::uniform_int_distribution<int> length(1, maxRun);
                    for (int x = length(rng) - 1; x < pixels; x += length(rng)) {
                        const int end = std::min(pixels, x + length(rng));
                        faxtest::paint(raw, x, end);
                        x = end;
                    }
                    rows.push_back(raw);
                }
                for (int from : {1, 63, 64, 65, 2559, 2560, 2561, 2624, 2625, 5120, 5121}) {
                    Bytes raw(bytes, 0);
                    faxtest::paint(raw, std::min(from, pixels), pixels);
                    rows.push_back(raw);
                }
                MhLineCoder coder(width);
                for (const Bytes& raw : rows)
                    ASSERT_EQ(toBytes(coder.codeLine(raw.data(), margin, scale == 2)), codeByPixels(raw, width, margin, scale))
                        << "width " << width << " margin " << margin << " scale " << scale;
            }
}
