// The bitmap-to-fax converter: geometry, dithering, the monochrome path, text
// pages, status and yielding, failures. Pages are read back with our unpacker
// and, for the main window's settings, with libtiff.
#include "faxconv/fax_converter.h"
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"
#include "faxconv/threshold.h"
#include "test_support.h"

#include "common/fax_error.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbra::fax;
using faxtest::Bytes;

namespace {

// A 32-bit picture (blue, green, red, unused per pixel).
struct Picture {
    // Pixels are stored four bytes each in blue, green, red order, with rows packed back to back,
    // so row y starts at byte y * width * 4.
    int width, height;
    Bytes pixels;

    Picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) : width(w), height(h)
    {
        // The sizes are multiplied as size_t so a large picture cannot overflow int before the
        // buffer is sized.
        pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
            // The unused fourth byte gets a non-zero filler; every expected sum in these tests
            // reads only the first three bytes, so a converter that counted the fourth would
            // disagree with them.
            pixels[i + 3] = 0xEE;
        }
    }
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        // Same offset rule as the constructor: (y * width + x) * 4, then blue, green, red.
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    int sum(int x, int y) const
    {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
        // The sum runs from 0 to 765 and is what expectedLine compares with ditherThreshold; a
        // pixel is black when the sum is below the threshold.
        return p[0] + p[1] + p[2];
    }
    // Bit depth 32 and a stride of exactly width * 4, so the view has no row padding.
    RasterView view() const { return {width, height, 32, pixels.data(), width * 4}; }
};

// A picture with a bit of everything: colour bands, grey ramps, noise.
Picture samplePicture(int w, int h)
{
    Picture p(w, h, 255, 255, 255);
    // A fixed seed makes the noise, and so every expected line, the same on each run.
    std::mt19937 rng(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows repeat in 40-row bands: rows 0 to 9 are colour gradients, rows 10 to 19 a grey
            // ramp of x / 4, and the rest white with noise where x % 97 < 30. For example, pixel
            // (5, 12) is grey 1 and pixel (40, 25) is noise.
            if (y % 40 < 10)
                p.set(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y));
            else if (y % 40 < 20)
                p.set(x, y, static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(x / 4));
            else if (x % 97 < 30)
                p.set(x, y, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()));
        }
    return p;
}

// What a coded line must hold for picture row y: `lead` white pixels, then the
// thresholded pixels (each `scale` times), cut at `width`.
Bytes expectedLine(const Picture& p, int y, int lead, int scale, int width)
{
    // The line is width / 8 bytes and starts all zero (white); only pixels that fall below the
    // dither threshold are painted.
    Bytes line(static_cast<std::size_t>(width / 8), 0);
    for (int x = 0; x < p.width; ++x) {
        if (p.sum(x, y) >= ditherThreshold(x, y))
            continue;
        // Each black picture pixel covers `scale` fax pixels after the lead. With lead 100 and
        // scale 2, picture pixel 3 paints fax pixels 106 and 107. Anything at or past `width` is
        // dropped, which is how over-wide pictures are cut.
        for (int k = 0; k < scale; ++k) {
            const int at = lead + scale * x + k;
            if (at < width)
                faxtest::paint(line, at, at + 1);
        }
    }
    return line;
}

UnpackedPage readPage(const std::string& path, int page = 1)
{
    NfxReader reader;
    reader.open(path);
    // The page number counts from 1.
    return unpackPage(reader, page);
}

Bytes row(const UnpackedPage& page, int y)
{
    return Bytes(page.row(y), page.row(y) + page.bytesPerRow());
}

// Turns a FaxError into its code and a normal return into 0, so the failure table can compare
// codes directly. Exceptions of any other type still propagate.
int faxCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FaxError& e) {
        return e.code();
    }
    return 0;
}

// The converter as the main window sets it up.
FaxConverter mainWindowConverter(const std::string& out)
{
    FaxConverter c;
    c.setInputDocumentType(InputDocumentType::idBmp);
    // With these options the 1600-pixel test pictures stay single width and lose every other row,
    // as the main-window test shows. The converter's default left margin supplies the 50 white
    // pixels.
    c.setOptions(coDoubleWidth | coHalfHeight | coYield);
    c.setOutFileName(out);
    return c;
}

} // namespace

TEST(Threshold, TableFollowsTheDitherRule)
{
    // The table is indexed [x][y], so each of its four rows lists y from 0 to 15 for one x.
    const int rows[4][16] = {
        {0, 240, 120, 280, 60, 300, 140, 300, 30, 270, 150, 310, 70, 310, 150, 310},
        {160, 80, 280, 120, 220, 140, 300, 140, 190, 110, 310, 150, 230, 150, 310, 150},
        {80, 240, 40, 280, 140, 300, 60, 300, 110, 270, 70, 310, 150, 310, 70, 310},
        {240, 80, 200, 120, 300, 140, 220, 140, 270, 110, 230, 150, 310, 150, 230, 150},
    };
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 16; ++y) {
            EXPECT_EQ(ditherThreshold(x, y), rows[x][y]) << x << "," << y;
            // Shifting x by 16 and y by 32 must give the same value, so the threshold pattern
            // repeats over the page.
            EXPECT_EQ(ditherThreshold(x + 16, y + 32), rows[x][y]);
        }
    int zeros = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            zeros += ditherThreshold(x, y) == 0;
    // Only one cell of the 16 × 16 block has threshold 0. That is the one place where even a black
    // pixel stays white.
    EXPECT_EQ(zeros, 1);
}

TEST(Threshold, RowsFollowThePixelRuleAtEveryDepth)
{
    // Light paper (every part 104 or more, white under any threshold) with a
    // few other pixels: greys around that limit and random colours. The unused
    // fourth byte is random. The raw line already holds bits, which must stay.
    std::mt19937 rng(5);
    // 3 × 104 = 312 is above every threshold in the table, so light pixels are never black.
    // nearLimit sums run from 294 to 318, straddling the table's highest values.
    std::uniform_int_distribution<int> light(104, 255), nearLimit(98, 106), any(0, 255);
    for (int depth : {32, 24, 8}) {
        const int width = 203, height = 32, bytesPerPixel = depth / 8;
        Bytes pixels(static_cast<std::size_t>(width * height * bytesPerPixel));
        for (std::size_t i = 0; i < pixels.size(); i += static_cast<std::size_t>(bytesPerPixel)) {
            // One pixel in 16 gets random colour bytes and two in 16 get a near-limit grey; the
            // rest are light. The fourth byte of a 32-bit pixel is always random.
            const unsigned kind = rng() % 16;
            const int grey = nearLimit(rng);
            for (int part = 0; part < bytesPerPixel; ++part)
                pixels[i + static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(
                    part == 3 || kind == 0 ? any(rng) : kind < 3 ? grey : light(rng));
        }
        const RasterView view{width, height, depth, pixels.data(), width * bytesPerPixel};
        for (int y = 0; y < height; ++y)
            for (int count : {width, 37, 16, 0}) {
                // 32 bytes hold 256 bits, enough for the 203 pixels.
                Bytes raw(32), expected(32);
                for (std::size_t i = 0; i < raw.size(); ++i)
                    raw[i] = expected[i] = static_cast<std::uint8_t>(rng() & rng() & rng());
                for (int x = 0; x < count; ++x) {
                    const std::uint8_t* p = view.row(y) + x * bytesPerPixel;
                    // An 8-bit pixel is one grey byte counted three times, so it is compared on
                    // the same scale as the colour sums.
                    const int sum = depth == 8 ? 3 * p[0] : p[0] + p[1] + p[2];
                    if (sum < ditherThreshold(x, y))
                        faxtest::paint(expected, x, x + 1);
                }
                thresholdRow(view, y, count, raw.data());
                ASSERT_EQ(raw, expected) << depth << " bits, row " << y << ", " << count << " pixels";
            }
    }
}

TEST(FaxConverter, MainWindowPageIsHalfHeightBehindTheMarginAndLibtiffAgrees)
{
    faxtest::TempDir dir;
    const std::string out = dir.file("Fax.$$$");
    // 101 rows, an odd count, so half height keeps the last row too.
    const Picture picture = samplePicture(1600, 101);
    auto converter = mainWindowConverter(out);
    const RasterView view = picture.view();
    converter.ConvertBitmap(&view);
    EXPECT_EQ(converter.inputDocumentType(), InputDocumentType::idBmp);

    NfxReader reader;
    reader.open(out);
    ASSERT_EQ(reader.pageCount(), 1);
    const NfxPageHeader header = reader.locatePage(1);
    EXPECT_EQ(header.flags, pfLengthWords);
    Bytes coded, record;
    int records = 0;
    while (reader.readRecord(record)) {
        coded.insert(coded.end(), record.begin(), record.end());
        ++records;
    }
    // Half height keeps even rows only: 101 rows give 51 records, plus one more for the end of the
    // page.
    EXPECT_EQ(records, 51 + 1);   // rows 0, 2, ..., 100 and the end of page

    // The concatenated records are decoded independently by libtiff at the standard width and must
    // match the expected lines exactly.
    const auto decoded = faxtest::libtiffDecode(dir.file("page.tif"), coded, kStandardWidth, 51);
    ASSERT_EQ(decoded.size(), 51u);
    for (int i = 0; i < 51; ++i)
        ASSERT_EQ(decoded[static_cast<std::size_t>(i)], expectedLine(picture, 2 * i, 50, 1, kStandardWidth)) << "row " << 2 * i;
}

TEST(FaxConverter, GeometryFollowsOptionsResolutionAndWidth)
{
    faxtest::TempDir dir;
    struct Case {
        const char* what;
        int pictureWidth, pictureHeight;
        unsigned options;
        FaxResolution resolution;
        FaxWidth width;
        unsigned margin;
        // Cases are checked against the page's decoded rows, and flags against the page header.
        // Doubling keeps every row and doubles the margin too: 2 × (814 + 50) = 1728 fits, while
        // 815 would need 1730 and falls back to single width and half height.
        int lines;           // coded image lines
        int rowStep;         // picture rows per line
        int lead, scale;     // white pixels before the picture, pixels per picture pixel
        std::uint16_t flags;
    } cases[] = {
        {"half height: 1001 rows give 501 lines", 1600, 1001, coDoubleWidth | coHalfHeight, FaxResolution::frNormal, FaxWidth::fwNormal, 50, 501, 2, 50, 1, 4},
        {"814 pixels get double width and every row", 814, 9, coDoubleWidth | coHalfHeight, FaxResolution::frNormal, FaxWidth::fwNormal, 50, 9, 1, 100, 2, 4},
        {"815 pixels are too wide to double", 815, 9, coDoubleWidth | coHalfHeight, FaxResolution::frNormal, FaxWidth::fwNormal, 50, 5, 2, 50, 1, 4},
        {"wider than W - M is cut", 1700, 5, coHalfHeight, FaxResolution::frNormal, FaxWidth::fwNormal, 50, 3, 2, 50, 1, 4},
        {"fine resolution codes every row once", 814, 7, coDoubleWidth | coHalfHeight, FaxResolution::frHigh, FaxWidth::fwNormal, 50, 7, 1, 50, 1, 5},
        {"wide line", 1900, 4, coDoubleWidth | coHalfHeight, FaxResolution::frNormal, FaxWidth::fwWide, 50, 2, 2, 50, 1, 6},
        {"centred: (1728 - 1600 - 50) / 16 bytes", 1600, 3, coCenterImage, FaxResolution::frNormal, FaxWidth::fwNormal, 50, 3, 1, 50 + 32, 1, 4},
        {"centred double width: (1728 - 2*(400+50)) / 32 bytes", 400, 3, coCenterImage | coDoubleWidth, FaxResolution::frNormal, FaxWidth::fwNormal, 50, 3, 1, 100 + 2 * 8 * 25, 2, 4},
        {"no margin", 1728, 2, 0, FaxResolution::frNormal, FaxWidth::fwNormal, 0, 2, 1, 0, 1, 4},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same output file. The reader in each iteration sees only that
        // case's page.
        const Picture picture = samplePicture(c.pictureWidth, c.pictureHeight);
        FaxConverter converter;
        converter.setOptions(c.options);
        converter.setResolution(c.resolution);
        converter.setWidth(c.width);
        converter.setLeftMargin(c.margin);
        converter.setOutFileName(dir.file("geometry.nfx"));
        const RasterView view = picture.view();
        converter.ConvertBitmap(&view);

        NfxReader reader;
        reader.open(dir.file("geometry.nfx"));
        // The expected flags change with resolution and width alone: 4 for normal, 5 for high, 6
        // for wide.
        EXPECT_EQ(reader.locatePage(1).flags, c.flags) << c.what;
        const UnpackedPage page = readPage(dir.file("geometry.nfx"));
        ASSERT_EQ(page.rows, c.lines) << c.what;
        for (int i = 0; i < c.lines; ++i)
            ASSERT_EQ(row(page, i), expectedLine(picture, i * c.rowStep, c.lead, c.scale, page.width)) << c.what << ", line " << i;
    }
}

TEST(FaxConverter, WhiteLightAndBlackPictures)
{
    faxtest::TempDir dir;
    const std::string out = dir.file("Fax.$$$");
    struct Case { const char* what; std::uint8_t r, g, b; } cases[] = {
        {"white", 255, 255, 255},
        {"r + g + b = 310", 103, 103, 104},
        {"r + g + b = 309", 103, 103, 103},
        {"black", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Picture picture(1600, 40, c.r, c.g, c.b);
        auto converter = mainWindowConverter(out);
        // Two top-margin lines come before the picture. That makes 2 blank records, 20 halved
        // picture rows from 40, and the end-of-page record.
        converter.setTopMargin(2);
        const RasterView view = picture.view();
        converter.ConvertBitmap(&view);

        // Every record of a page at or above 310 is the six-byte white line.
        NfxReader reader;
        reader.open(out);
        reader.locatePage(1);
        std::vector<Bytes> records;
        Bytes record;
        while (reader.readRecord(record))
            records.push_back(record);
        ASSERT_EQ(records.size(), 2u + 20u + 1u) << c.what;
        // A sum of 310 is not below any threshold, so that page is all white; 309 falls below the
        // highest thresholds and gets black dots.
        if (c.r + c.g + c.b >= 310) {
            for (std::size_t i = 0; i + 1 < records.size(); ++i)
                EXPECT_EQ(records[i], Bytes(std::begin(kBlankLine1728), std::end(kBlankLine1728))) << c.what << " " << i;
        }
        const UnpackedPage page = readPage(out);
        ASSERT_EQ(page.rows, 22) << c.what;
        for (int i = 0; i < 22; ++i) {
            // Picture line i comes from picture row 2 × (i − 2) because of the two margin lines.
            const Bytes expected = i < 2 ? Bytes(216, 0) : expectedLine(picture, 2 * (i - 2), 50, 1, kStandardWidth);
            ASSERT_EQ(row(page, i), expected) << c.what << ", line " << i;
        }
        if (c.r == 0) {
            // Black from the margin to the picture's right edge, but where T is 0:
            // every 16th pixel of every 16th row (one pixel in 256).
            for (int line : {2, 3, 10}) {
                int white = 0;
                for (int x = 50; x < 1650; ++x)
                    white += !(page.row(line)[x / 8] >> (7 - x % 8) & 1);
                EXPECT_EQ(white, (2 * (line - 2)) % 16 == 0 ? 1600 / 16 : 0) << line;
            }
        }
    }
}

TEST(FaxConverter, MonochromePictureIgnoresRowPadding)
{
    // 13 pixels per row in 4-byte rows whose padding bytes are 0 (black in a
    // picture): only the 13 pixels may reach the fax.
    const int width = 13, height = 4;
    Bytes bits(static_cast<std::size_t>(4 * height), 0);
    for (int y = 0; y < height; ++y) {
        bits[static_cast<std::size_t>(4 * y)] = 0x0F;       // pixels 0..3 black
        bits[static_cast<std::size_t>(4 * y + 1)] = 0xF0;   // pixels 12 black, 8..11 white, 13..15 padding
    }
    faxtest::TempDir dir;
    FaxConverter converter;
    // Options 0 means no doubling and no halving, so every bitmap row becomes one fax row.
    converter.setOptions(0);
    converter.setOutFileName(dir.file("mono"));
    const RasterView view{width, height, 1, bits.data(), 4};
    converter.ConvertBitmap(&view);
    // The name has no extension, so output goes to mono.NFX and a plain "mono" must not appear.
    EXPECT_FALSE(std::filesystem::exists(dir.file("mono")));
    const UnpackedPage page = readPage(dir.file("mono.NFX"));
    ASSERT_EQ(page.rows, height);
    Bytes expected(216, 0);
    // With the 50-pixel lead, black pixels 0 to 3 land on fax pixels 50 to 53 and pixel 12 on fax
    // pixel 62.
    faxtest::paint(expected, 50, 54);
    faxtest::paint(expected, 62, 63);
    for (int y = 0; y < height; ++y)
        EXPECT_EQ(row(page, y), expected) << y;
}

TEST(FaxConverter, TextPagesUseTheBuiltInFont)
{
    faxtest::TempDir dir;
    const std::string text = "\xCF\xEE\xE3\xEE\xE4\xE0:\t+5\r\n\fsecond page\n";   // "Погода:" in Windows-1251
    faxtest::writeFile(dir.file("cover.txt"), Bytes(text.begin(), text.end()));
    for (bool fine : {false, true}) {
        FaxConverter converter;
        converter.setInputDocumentType(InputDocumentType::idText);
        converter.setDocumentFile(dir.file("cover.txt"));
        converter.setTopMargin(1);
        converter.setResolution(fine ? FaxResolution::frHigh : FaxResolution::frNormal);
        // The output name comes from the document file before conversion, with the extension
        // replaced by .NFX.
        EXPECT_EQ(converter.outFileName(), dir.file("cover.NFX"));
        converter.convertDocument();

        NfxReader reader;
        reader.open(dir.file("cover.NFX"));
        ASSERT_EQ(reader.pageCount(), 2);
        // The expected first line has a single space where the source has a tab. The carriage
        // return, line feed and form feed give two pages of one line each.
        const std::string lines[2] = {"\xCF\xEE\xE3\xEE\xE4\xE0: +5", "second page"};
        for (int p = 1; p <= 2; ++p) {
            const UnpackedPage page = unpackPage(reader, p);
            const auto rows = FaxFont::builtIn().renderLine(lines[p - 1], FontType::ffStandard, fine, kStandardWidth - 50);
            // One blank row from the top margin, then the font's rows. Fine resolution changes how
            // many rows the font renders.
            ASSERT_EQ(page.rows, 1 + static_cast<int>(rows.size())) << p;
            EXPECT_EQ(row(page, 0), Bytes(216, 0));
            for (std::size_t r = 0; r < rows.size(); ++r) {
                Bytes expected(216, 0);
                for (int x = 0; x < kStandardWidth - 50; ++x)
                    if (rows[r][static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1)
                        faxtest::paint(expected, 50 + x, 51 + x);
                ASSERT_EQ(row(page, 1 + static_cast<int>(r)), expected) << "page " << p << " row " << r;
            }
        }
    }
}

TEST(FaxConverter, OutputNameGetsNfxOnlyWithoutExtension)
{
    // A name that already has an extension keeps it, whatever its case. A dot in a folder name
    // does not count, so "out.dir/page" still gets .NFX.
    struct Case { std::string name, path; } cases[] = {
        {"Fax.$$$", "Fax.$$$"},
        {"Fax", "Fax.NFX"},
        {"out.dir/page", "out.dir/page.NFX"},
        {"page.nfx", "page.nfx"},
    };
    for (const auto& c : cases) {
        FaxConverter converter;
        converter.setOutFileName(c.name);
        EXPECT_EQ(converter.outputPath(), c.path) << c.name;
    }
    FaxConverter converter;
    converter.setDocumentFile("letters/cover.txt");
    EXPECT_EQ(converter.outFileName(), "letters/cover.NFX");
}

TEST(FaxConverter, StatusReportsEveryRowAndYieldingIsRateLimited)
{
    faxtest::TempDir dir;
    const Picture picture = samplePicture(1600, 30);
    const RasterView view = picture.view();
    auto converter = mainWindowConverter(dir.file("Fax.$$$"));
    std::vector<ConvertStatus> reports;
    converter.setStatusHandler([&](const ConvertStatus& s, bool&) { reports.push_back(s); });
    int yields = 0;
    converter.setYieldHandler([&] { ++yields; return true; }, std::chrono::hours(1));
    converter.ConvertBitmap(&view);

    // One report for the start, one per picture row (30), and one for the end.
    ASSERT_EQ(reports.size(), 32u);
    EXPECT_TRUE(reports.front().starting);
    EXPECT_TRUE(reports.back().ending);
    // Report 30 follows the last row, so it already shows the whole page's totals: 30 rows × 1600
    // pixels × 4 bytes.
    EXPECT_EQ(reports[30].linesConverted, 30);
    EXPECT_EQ(reports[30].pagesConverted, 1);
    EXPECT_EQ(reports[30].bytesConverted, 30 * 1600 * 4);
    EXPECT_EQ(reports[30].bytesToConvert, 30 * 1600 * 4);
    EXPECT_EQ(yields, 1);    // only after the page: the interval never passed

    yields = 0;
    converter.setYieldHandler([&] { ++yields; return true; }, std::chrono::milliseconds(0));
    converter.ConvertBitmap(&view);
    // With a zero interval the handler runs after each of the 30 rows and once more after the
    // page.
    EXPECT_EQ(yields, 30 + 1);
}

TEST(FaxConverter, FailuresRemoveTheOutputAndRestoreTheInputType)
{
    faxtest::TempDir dir;
    const std::string out = dir.file("Fax.$$$");
    const Picture picture = samplePicture(1600, 30);
    const RasterView view = picture.view();
    const RasterView empty{0, 0, 32, nullptr, 0};
    // A 4-bit view over the same pixels; only the depth makes it invalid.
    const RasterView paletted{10, 10, 4, picture.pixels.data(), 40};
    struct Case {
        const char* what;
        const RasterView* picture;
        std::string out;
        std::function<void(FaxConverter&)> setUp;
        int code;
    } cases[] = {
        {"no picture", nullptr, out, {}, ecBadArgument},
        {"empty picture", &empty, out, {}, ecBadArgument},
        {"unsupported depth", &paletted, out, {}, ecBadArgument},
        {"status handler aborts", &view, out,
         [](FaxConverter& c) { c.setStatusHandler([](const ConvertStatus& s, bool& abort) { abort = s.linesConverted == 10; }); },
         ecUserAbortConversion},
        {"abort at the start", &view, out,
         [](FaxConverter& c) { c.setStatusHandler([](const ConvertStatus& s, bool& abort) { abort = s.starting; }); },
         ecUserAbortConversion},
        {"quit while yielding", &view, out,
         [](FaxConverter& c) { c.setYieldHandler([] { return false; }, std::chrono::milliseconds(0)); }, ecGotQuitMessage},
        {"no such folder", &view, dir.file("missing/Fax.$$$"), {}, ecFileNotFound},
        {"empty output name", &view, "", {}, ecFileNotFound},
    };
    for (const auto& c : cases) {
        // A stale file is written before each case, so removal of the output can be checked.
        faxtest::writeFile(out, {1, 2, 3});   // yesterday's file
        FaxConverter converter = mainWindowConverter(c.out);
        if (c.setUp)
            c.setUp(converter);
        EXPECT_EQ(faxCode([&] { converter.ConvertBitmap(c.picture); }), c.code) << c.what;
        // Whatever the failure, the input type set by the main-window setup is still idBmp
        // afterwards.
        EXPECT_EQ(converter.inputDocumentType(), InputDocumentType::idBmp) << c.what;
        // Removal is checked only for the abort and quit cases, where conversion had started
        // writing.
        if (c.code == ecUserAbortConversion || c.code == ecGotQuitMessage) {
            EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
        }
    }

    FaxConverter text;
    text.setInputDocumentType(InputDocumentType::idText);
    text.setDocumentFile(dir.file("missing.txt"));
    // A missing text document reports the same code as a missing output folder.
    EXPECT_EQ(faxCode([&] { text.convertDocument(); }), ecFileNotFound);
}
