// The page coder's MR and MMR lines, decoded by libtiff's CCITT Group 3
// two-dimensional and Group 4 codecs.
#include "faxconv/page_coder.h"
#include "faxconv/nfx_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace nimbra::fax;
using faxtest::Bytes;

namespace {

// Lines that exercise every two-dimensional mode: edges moving by -3..+3
// pixels (vertical modes), by more (horizontal mode), black runs above that
// end before the next change below (pass mode), lines starting black, and the
// uncorrelated lines of the one-dimensional tests in between.
std::vector<Bytes> correlatedRows(int width)
{
    std::mt19937 rng(width + 1);
    std::vector<Bytes> rows;
    const auto bytes = static_cast<std::size_t>(width / 8);
    for (int y = 0; y < 60; ++y) {
        Bytes row(bytes, 0);
        const int shift = y % 7 - 3;
        faxtest::paint(row, 100 + 2 * y + shift, 300 + y);           // drifting edges
        faxtest::paint(row, 400 + (y % 2) * 40, 420 + (y % 3) * 50); // jumps of 40, 50
        if (y % 4 < 2)
            faxtest::paint(row, 600, 640);                           // comes and goes: pass mode
        faxtest::paint(row, 700 + y, 702 + y);
        if (y % 5 == 0)
            faxtest::paint(row, 0, 5);                               // starts black
        faxtest::paint(row, width - 1 - y % 3, width);               // ends black
        rows.push_back(row);
    }
    for (int i = 0; i < 8; ++i) {
        Bytes base = faxtest::randomLine(rng, width, 40);
        for (int y = 0; y < 4; ++y)
            rows.push_back(base);                                    // V0 all along
    }
    const auto sample = faxtest::sampleRows(width);
    rows.insert(rows.end(), sample.begin(), sample.end());
    rows.emplace_back(bytes, 0);
    rows.emplace_back(bytes, 0xFF);
    return rows;
}

Bytes codePage(PageCoder& coder, const std::vector<Bytes>& rows)
{
    Bytes coded;
    for (const auto& row : rows) {
        const auto line = coder.codeLine(row.data());
        coded.insert(coded.end(), line.begin(), line.end());
    }
    const auto end = coder.endPage();
    coded.insert(coded.end(), end.begin(), end.end());
    return coded;
}

} // namespace

TEST(PageCoder, LibtiffDecodesEveryCodingAtBothWidthsAndResolutions)
{
    faxtest::TempDir dir;
    struct Case { FaxCoding coding; bool fine; faxtest::TiffCoding tiff; } cases[] = {
        {FaxCoding::MH, false, faxtest::TiffCoding::Group3OneD},
        {FaxCoding::MR, false, faxtest::TiffCoding::Group3TwoD},
        {FaxCoding::MR, true, faxtest::TiffCoding::Group3TwoD},
        {FaxCoding::MMR, false, faxtest::TiffCoding::Group4},
    };
    for (const auto& c : cases)
        for (const int width : {kStandardWidth, kWideWidth}) {
            SCOPED_TRACE(std::string(codingName(c.coding)) + (c.fine ? " fine " : " standard ") + std::to_string(width));
            PageCoder coder(c.coding, width, c.fine);
            const auto rows = correlatedRows(width);
            // Two pages with one coder: the second starts afresh.
            for (int page = 0; page < 2; ++page) {
                const auto decoded = faxtest::libtiffDecode(dir.file("page.tif"), codePage(coder, rows), width,
                                                            static_cast<int>(rows.size()), c.tiff);
                ASSERT_EQ(decoded.size(), rows.size()) << "page " << page;
                for (std::size_t y = 0; y < rows.size(); ++y)
                    ASSERT_EQ(decoded[y], rows[y]) << "page " << page << " row " << y;
            }
        }
}

// Every MR line starts on a byte boundary with its EOL, ending a byte with
// its tag bit: 1 (one-dimensional) on every K-th line, K = 2 at standard and 4
// at fine resolution. RTC is six EOLs with tag 1.
TEST(PageCoder, MrLinesCarryTheirTagOnEveryKthLine)
{
    for (const bool fine : {false, true}) {
        PageCoder coder(FaxCoding::MR, kStandardWidth, fine);
        const auto rows = correlatedRows(kStandardWidth);
        const std::size_t k = fine ? 4 : 2;
        for (std::size_t y = 0; y < 12; ++y) {
            const auto line = coder.codeLine(rows[y].data());
            ASSERT_GE(line.size(), 3u);
            EXPECT_EQ(line[0], 0x00);
            EXPECT_EQ(line[1], y % k == 0 ? 0xC0 : 0x40) << "line " << y << (fine ? " fine" : " standard");
        }
        const auto end = coder.endPage();
        // 3 fill bits and 6 x 13 bits, closed to 11 bytes.
        const Bytes rtc(end.begin(), end.end());
        ASSERT_EQ(rtc.size(), 11u);
        EXPECT_EQ(rtc[1], 0xC0);
    }
}

// A white line below a white line is V0, one bit in MMR: 100 of them and
// EOFB (24 bits) fill 16 bytes. MH keeps the fax file's own records.
TEST(PageCoder, WhiteLinesCostOneBitInMmrAndKeepTheirRecordsInMh)
{
    PageCoder mmr(FaxCoding::MMR, kStandardWidth, false);
    std::size_t total = 0;
    for (int i = 0; i < 100; ++i)
        total += mmr.codeBlankLine().size();
    total += mmr.endPage().size();
    EXPECT_EQ(total, 16u);

    PageCoder mh(FaxCoding::MH, kStandardWidth, false);
    const auto blank = mh.codeBlankLine();
    EXPECT_EQ(Bytes(blank.begin(), blank.end()), Bytes(std::begin(kBlankLine1728), std::end(kBlankLine1728)));
    const auto end = mh.endPage();
    EXPECT_EQ(Bytes(end.begin(), end.end()), Bytes(std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord)));
}
