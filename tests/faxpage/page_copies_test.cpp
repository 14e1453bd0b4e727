// What is made from the drawn page: the half-size copy and its grey JPEG, the
// subscriber's copy, and the fax file.
#include "page_support.h"

#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "faxconv/fax_converter.h"
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"
#include "faxconv/threshold.h"
#include "faxpage/default_pictures.h"
#include "faxpage/grey_jpeg.h"
#include "faxpage/half_size_copy.h"
#include "faxpage/page_conversion.h"
#include "faxpage/page_layout.h"
#include "faxpage/subscriber_page.h"

#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nimbra;
using namespace nimbra::faxpage;
using namespace nimbra::faxpage::layout;
using namespace faxpagetest;

namespace {

// The fixture page, drawn once.
const QImage& fixturePage()
{
    // Drawn once on first use and kept for every test. The picture folder is deleted when the
    // lambda returns, after the page has been drawn.
    static const QImage page = [] {
        TempFolder pictures;
        NullLog log;
        installDefaultPictures(pictures.path(), log);
        return drawFaxPage(fixtureContent(), pictures.path());
    }();
    return page;
}

fax::UnpackedPage convertAndUnpack(const QImage& page, const TempFolder& folder)
{
    // Converts with doubled width, halved height and yield calls into Fax.$$$ in the given folder.
    // The dithering check below reuses the name.
    fax::FaxConverter converter;
    converter.setOptions(fax::coDoubleWidth | fax::coHalfHeight | fax::coYield);
    converter.setOutFileName(folder.file("Fax.$$$").string());
    int yields = 0;
    // The handler counts its calls and returns true; the count shows that the converter called it
    // at least once.
    converter.setYieldHandler([&] { return ++yields > 0; });
    convertPage(page, converter);
    EXPECT_GT(yields, 0);
    fax::NfxReader reader;
    reader.open(folder.file("Fax.$$$").string());
    // One drawn page gives one fax page, which is unpacked back into rows of bits.
    EXPECT_EQ(reader.pageCount(), 1);
    return fax::unpackPage(reader, 1);
}

bool decodedBlack(const fax::UnpackedPage& page, int x, int y)
{
    // Eight pixels per byte, leftmost in the top bit, and a set bit is black. For x = 10 this is
    // byte 1 with mask 0x80 >> 2 = 0x20.
    return page.row(y)[x / 8] & (0x80 >> (x % 8));
}

} // namespace

TEST(PageCopies, HalfSizeCopyAveragesEveryTwoByTwoPixels)
{
    // A white page with a black 100x100 square at (100,100) and a one-pixel checkerboard at
    // (400,400).
    QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.fillRect(100, 100, 100, 100, Qt::black);
    for (int y = 400; y < 500; ++y)
        for (int x = 400; x < 500; ++x)
            if ((x + y) % 2)
                page.setPixel(x, y, qRgb(0, 0, 0));
    painter.end();

    const QImage half = halfSizeCopy(page);
    // Half of 1600 x 1502 is 800 x 751.
    ASSERT_EQ(half.size(), QSize(800, 751));
    // Half pixels 50 to 99 cover page pixels 100 to 199, inside the square, so they are black.
    // Half pixel 100 covers page pixel 200, outside it, so it is white.
    EXPECT_EQ(qGray(half.pixel(50, 50)), 0);
    EXPECT_EQ(qGray(half.pixel(99, 99)), 0);
    EXPECT_EQ(qGray(half.pixel(100, 100)), 255);
    // Half pixel 225 covers page pixels 450 and 451 in both directions: two black and two white,
    // about 128 on average.
    EXPECT_NEAR(qGray(half.pixel(225, 225)), 128, 2); // the checkerboard turns grey
    // An image one pixel wide gives a null image.
    EXPECT_EQ(halfSizeCopy(QImage(1, 5, QImage::Format_RGB32)), QImage());
}

TEST(PageCopies, GreyJpegIsReadBackByAnotherReader)
{
    TempFolder folder;
    const QImage half = halfSizeCopy(fixturePage());
    // Qualities 80 and 90, compared by file size below. The first name has a blank in it.
    saveGreyJpeg(half, folder.file("a DefaultFax.jpg"), 80);
    saveGreyJpeg(half, folder.file("b.jpg"), 90);

    QImageReader reader(QString::fromStdString(folder.file("a DefaultFax.jpg").string()));
    // The reader finds the format from the file's content.
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(read.size(), QSize(800, 751));
    EXPECT_EQ(read.format(), QImage::Format_Grayscale8); // one channel
    long long difference = 0;
    for (int y = 0; y < read.height(); ++y)
        for (int x = 0; x < read.width(); ++x)
            difference += std::abs(qGray(read.pixel(x, y)) - qGray(half.pixel(x, y)));
    // The mean difference must stay under 4 grey levels per pixel.
    EXPECT_LT(difference / (read.width() * read.height()), 4);
    EXPECT_LT(std::filesystem::file_size(folder.file("a DefaultFax.jpg")), std::filesystem::file_size(folder.file("b.jpg")));

    const auto missing = folder.file("no such folder") / "c.jpg";
    // A folder that doesn't exist gives JpegError and no file; a null image gives JpegError too.
    EXPECT_THROW(saveGreyJpeg(half, missing, 80), JpegError);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_THROW(saveGreyJpeg(QImage(), folder.file("d.jpg"), 80), JpegError);
}

TEST(PageCopies, SubscriberVariants)
{
    // With day numbers, the free-until days become plain integers: today - 1 has ended, today + 30
    // has not.
    const int today = dayNumber(2026, 12, 14);
    const QImage& prepared = fixturePage();
    // Whatever stands in the stamp area is blanked unless a stamp is written.
    QImage marked = prepared;
    // Blackens 320 x 120 from row 120, over the stamp area, to show that it is blanked when no
    // stamp is drawn. Stamped cases use the unmarked page so only the stamp's own ink is measured.
    QPainter(&marked).fillRect(0, 120, 320, 120, Qt::black);
    const QRect stamp(0, kStampTop, kStampWidth, kStampBottom - kStampTop);
    // Stops at x 760 so it covers only the phones.
    const QRect phones(0, kContactY, 760, 60); // the rights line starts further right

    struct Case {
        const char* what;
        SubscriberVariant subscriber;
        int height;
        bool stamped;
        bool phonesShown;
    };
    // Each variant is {currency kept, free-until day or none, phones hidden}. Only the cases whose
    // free-until day is today or later get a stamp.
    const Case cases[] = {
        {"plain", {true, std::nullopt, false}, kPageHeight, false, true},
        {"without currency", {false, std::nullopt, false}, kWeatherHeight, false, true},
        {"free until today", {true, today, false}, kPageHeight, true, true},
        {"free until yesterday", {true, today - 1, false}, kPageHeight, false, true},
        {"free until later, phones hidden", {false, today + 30, true}, kWeatherHeight, true, false},
    };
    for (const auto& c : cases) {
        const QImage page =
            subscriberPage(c.stamped ? prepared : marked, c.subscriber, "Тел. (495) 123-45-67, 765-43-21", today);
        EXPECT_EQ(page.size(), QSize(kPageWidth, c.height)) << c.what;
        EXPECT_EQ(blackCount(page, phones) > 0, c.phonesShown) << c.what;
        if (!c.stamped) {
            EXPECT_EQ(blackCount(page, stamp), 0) << c.what;
        } else {
            // "Бесплатно до" in the cell 120-180, the date in 170-230, both centred in 0-320.
            const QRect words = inkBox(page, QRect(0, 120, 320, 50));
            const QRect date = inkBox(page, QRect(0, 185, 320, 55));
            EXPECT_GE(words.top(), 120) << c.what;
            EXPECT_LE(date.bottom(), 230) << c.what;
            EXPECT_NEAR((words.left() + words.right()) / 2, 160, 4) << c.what;
            EXPECT_NEAR((date.left() + date.right()) / 2, 160, 4) << c.what;
            // The rows 230 to 240 under the date stay white.
            EXPECT_EQ(blackCount(page, QRect(0, 230, 320, 10)), 0) << c.what;
        }
        // Everything else is the prepared page.
        EXPECT_EQ(page.copy(0, 240, kPageWidth, kContactY - 240), prepared.copy(0, 240, kPageWidth, kContactY - 240))
            << c.what;
        EXPECT_EQ(page.copy(320, 0, kPageWidth - 320, 240), prepared.copy(320, 0, kPageWidth - 320, 240)) << c.what;
    }
    // subscriberPage drew on a copy: marked still has its whole black block.
    EXPECT_EQ(blackCount(marked, stamp), 320 * 120); // the prepared page itself is never changed
    // A null page is rejected with invalid_argument.
    EXPECT_THROW(subscriberPage(QImage(), {}, "", today), std::invalid_argument);
}

TEST(PageCopies, FaxFileHoldsThePageAsDrawn)
{
    TempFolder folder;
    const QImage& page = fixturePage();
    const fax::UnpackedPage fax = convertAndUnpack(page, folder);
    ASSERT_EQ(fax.width, 1728);
    // Rounds up, so a page with an odd number of rows still gets its last row.
    ASSERT_EQ(fax.rows, (kPageHeight + 1) / 2); // standard resolution: every other row
    // Every code in the file decoded.
    EXPECT_EQ(fax.badCodes, 0);
    // A black-and-white page reaches the fax pixel for pixel, 50 pixels in.
    for (int line = 0; line < fax.rows; ++line)
        for (int x = 0; x < fax.width; ++x) {
            const int px = x - 50;
            // Same mapping as in the tool test: 50 pixels in, page row 2 * line.
            const bool black = px >= 0 && px < kPageWidth && isBlack(page.pixel(px, 2 * line));
            ASSERT_EQ(decodedBlack(fax, x, line), black) << x << "," << line;
        }

    // An operator's grey picture goes through the converter's dither.
    QImage grey = page;
    // A mid-grey block over x 0 to 300 and rows 240 to 360, where black and white alone won't do.
    QPainter(&grey).fillRect(0, 240, 300, 120, QColor(100, 100, 100));
    const fax::UnpackedPage dithered = convertAndUnpack(grey, folder);
    int black = 0;
    for (int y = 240; y < 360; y += 2)
        for (int x = 0; x < 300; ++x) {
            // Only even page rows reach the fax, so y steps by 2. The expected pixel comes from
            // ditherThreshold at the page coordinates, found 50 pixels right and at fax row y / 2.
            const bool expected = 300 < fax::ditherThreshold(x, y);
            ASSERT_EQ(decodedBlack(dithered, x + 50, y / 2), expected) << x << "," << y;
            black += expected;
        }
    // Some pixels must be black, so the grey is not lost to white.
    EXPECT_GT(black, 0);
}
