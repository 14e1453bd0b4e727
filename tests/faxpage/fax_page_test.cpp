// The day's page: where each text, picture and line lands, looked at in the
// bands of the page layout.
#include "page_support.h"

#include "common/log_sink.h"
#include "faxpage/default_pictures.h"
#include "faxpage/fax_page.h"
#include "faxpage/info_line.h"
#include "faxpage/page_font.h"
#include "faxpage/page_layout.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::faxpage;
using namespace nimbra::faxpage::layout;
using namespace faxpagetest;
using nimbra::forecast::StringGrid;

namespace {

// A folder with the built-in pictures.
struct PictureFolder : TempFolder {
    PictureFolder()
    {
        NullLog log;
        installDefaultPictures(path(), log);
    }
};

PageContent plainContent(StringGrid phrases)
{
    return {"Прогноз погоды в Москве на 14 декабря", std::move(phrases), StringGrid(6, 6), std::nullopt, "", ""};
}

// The slot area of a column between two rows, without the morning-mark pen.
QRect columnBand(int column, int top, int bottom)
{
    return QRect(slotLeft(column) + 2, top, kSlotWidth - 4, bottom - top);
}

int centreX(const QRect& box)
{
    return (box.left() + box.right() + 1) / 2;
}

} // namespace

TEST(FaxPage, FixturePageHasEveryTextInItsBand)
{
    PictureFolder pictures;
    const QImage page = drawFaxPage(fixtureContent(), pictures.path());
    ASSERT_EQ(page.size(), QSize(kPageWidth, kPageHeight));
    // For looking at: build/faxpage_fixture.png.
    page.save(QStringLiteral(NIMBRA_BINARY_DIR "/faxpage_fixture.png"));

    // Nothing crosses the borders between the bands of the slot area.
    for (int y : {120, 180, 240, 360, 480, 600, 720, 840, 960})
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ(blackCount(page, columnBand(c, y - 1, y + 1)), 0) << "row " << y << ", column " << c;

    // Every slot has both label words, all six lines, centred in its column;
    // the two snow slots show their pictures at (x(c), 361).
    for (int c = 1; c <= 8; ++c) {
        for (const auto& [top, bottom] : {std::pair{120, 180}, {180, 240}, {240, 360}, {480, 600}, {600, 720},
                                          {720, 840}, {840, 960}}) {
            const QRect box = inkBox(page, columnBand(c, top, bottom));
            ASSERT_FALSE(box.isNull()) << "column " << c << " band " << top;
            EXPECT_NEAR(centreX(box), slotLeft(c) + kSlotWidth / 2, 4) << "column " << c << " band " << top;
        }
    }
    const QImage snow(QString::fromStdString((pictures.path() / "снег.bmp").string()));
    EXPECT_EQ(page.copy(slotLeft(2), 361, snow.width(), snow.height()), snow.convertToFormat(QImage::Format_RGB32));
    for (int c : {1, 3, 4, 5, 6, 8}) // no precipitation: nothing printed
        EXPECT_EQ(blackCount(page, columnBand(c, 360, 480)), 0) << c;

    // Title in the top band, the row icons at x 0.
    const QRect title = inkBox(page, QRect(0, 0, kPageWidth, 120));
    EXPECT_LT(title.bottom(), 120);
    EXPECT_GT(title.height(), 50);
    const QImage wind(QString::fromStdString((pictures.path() / "Ветер.bmp").string()));
    EXPECT_EQ(page.copy(0, rowTop(4), wind.width(), wind.height()), wind.convertToFormat(QImage::Format_RGB32));

    // Information line centred at y 958, contact phones from the left at 1020,
    // rights line ending at 1570.
    const QRect info = inkBox(page, QRect(0, 958, kPageWidth, 1017 - 958));
    EXPECT_NEAR(centreX(info), kInfoLineCentre / 2, 4);
    const QRect phones = inkBox(page, QRect(0, 1020, 800, 60));
    EXPECT_LT(phones.left(), 8);
    const QRect rights = inkBox(page, QRect(800, 1020, 800, 60));
    EXPECT_LE(rights.right(), 1570);
    EXPECT_GT(rights.right(), 1560);

    // The separator, the currency heading centred, units ending at x 200,
    // names from 250, rates from 900; no comparison line (no previous rates).
    EXPECT_EQ(blackCount(page, QRect(0, 1082, kPageWidth, 3)), kPageWidth * 3);
    EXPECT_EQ(blackCount(page, QRect(0, 1081, kPageWidth, 1)) + blackCount(page, QRect(0, 1085, kPageWidth, 1)), 0);
    EXPECT_NEAR(centreX(inkBox(page, QRect(0, 1085, kPageWidth, 59))), 800, 4);
    for (int n = 1; n <= 5; ++n) {
        const int y = 1085 + 60 * n;
        const QRect units = inkBox(page, QRect(0, y, 240, 59));
        EXPECT_LE(units.right(), 200) << n;
        EXPECT_GT(units.right(), 192) << n;
        EXPECT_NEAR(inkBox(page, QRect(240, y, 40, 59)).left(), 252, 4) << n;
        EXPECT_NEAR(inkBox(page, QRect(880, y, 100, 59)).left(), 902, 4) << n;
    }
    EXPECT_EQ(blackCount(page, QRect(0, 1445, kPageWidth, kPageHeight - 1445)), 0);
}

TEST(FaxPage, TitleGrowsUntilJustUnderItsLimits)
{
    struct Case { std::string heading; bool heightBound; };
    const Case cases[] = {
        {"Погода", true},                                                          // short: height decides
        {"Прогноз погоды в Санкт-Петербурге и Ленинградской области на 14 декабря", false}, // long: width decides
    };
    for (const auto& c : cases) {
        const int size = titleFontSize(c.heading);
        const QString text = QString::fromStdString(c.heading);
        const QFontMetrics at(pageFont(size)), above(pageFont(size + 1));
        EXPECT_LT(at.ascent() + at.descent(), 120) << c.heading;
        EXPECT_LT(at.horizontalAdvance(text), kPageWidth) << c.heading;
        if (c.heightBound)
            EXPECT_GE(above.ascent() + above.descent(), 120) << c.heading;
        else
            EXPECT_GE(above.horizontalAdvance(text), kPageWidth) << c.heading;
        // What raising the size one by one from 1 would have met on the way.
        for (int smaller = 1; smaller < size; ++smaller) {
            const QFontMetrics m(pageFont(smaller));
            ASSERT_TRUE(m.ascent() + m.descent() < 120 && m.horizontalAdvance(text) < kPageWidth) << smaller;
        }
    }
    EXPECT_GT(titleFontSize("Погода"), titleFontSize(cases[1].heading));

    PictureFolder pictures;
    const QImage page = drawFaxPage(plainContent(StringGrid(10, 7)), pictures.path());
    const QRect title = inkBox(page, QRect(0, 0, kPageWidth, 120));
    EXPECT_LT(title.left(), 10);
    EXPECT_GT(title.right(), 1200); // the usual heading fills most of the width
}

TEST(FaxPage, LabelIsSplitAtItsFirstBlank)
{
    PictureFolder pictures;
    StringGrid grid(10, 7);
    for (int c = 1; c <= 8; ++c)
        grid.setCell(c, 0, c % 2 ? "завтра" : "утро 15 дек");
    const QImage page = drawFaxPage(plainContent(grid), pictures.path());
    for (int c = 1; c <= 8; ++c) {
        const bool blank = c % 2 == 0;
        EXPECT_EQ(blackCount(page, columnBand(c, 120, 180)) > 0, blank) << c; // first word
        EXPECT_GT(blackCount(page, columnBand(c, 180, 240)), 0) << c;         // the rest, or all
    }
}

TEST(FaxPage, PrecipitationPictureOrText)
{
    struct Case {
        const char* what;
        std::string phrase;
        const char* file;   // picture put into the folder, or nullptr
        bool picture;       // the picture is drawn
        int textLines;      // otherwise lines of text (0: nothing)
    };
    const Case cases[] = {
        {"picture of the phrase", "град", "град.bmp", true, 0},
        {"no picture: one line", "град", nullptr, false, 1},
        {"no picture: two lines", "мокрый град", nullptr, false, 2},
        {"empty phrase and \".bmp\"", "", ".bmp", true, 0},
        {"empty phrase", "", nullptr, false, 0},
        {"a path is never a picture", "../град", "град.bmp", false, 1},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        NullLog log;
        installDefaultPictures(folder.path(), log);
        if (c.file)
            writePicture(folder.file(c.file), 100, 50);
        const QImage page = drawFaxPage(plainContent(slotGrid("день 14", c.phrase)), folder.path());
        for (int col = 1; col <= 8; ++col) {
            const int x = slotLeft(col);
            EXPECT_EQ(blackCount(page, QRect(x, 361, 100, 50)) == 100 * 50, c.picture) << c.what << " " << col;
            if (c.picture) {
                EXPECT_EQ(blackCount(page, QRect(x, 360, kSlotWidth, 1)), 0) << c.what; // one row below the band's top
                continue;
            }
            EXPECT_EQ(blackCount(page, columnBand(col, 360, 420)) > 0, c.textLines > 0) << c.what << " " << col;
            if (c.textLines == 2) {
                EXPECT_EQ(blackCount(page, columnBand(col, 419, 421)), 0) << c.what; // two lines: a gap between
            }
        }
    }
    EXPECT_EQ(precipitationPicture("/p", "снег"), std::filesystem::path("/p/снег.bmp"));
    EXPECT_EQ(precipitationPicture("/p", ""), std::filesystem::path("/p/.bmp"));
    EXPECT_EQ(precipitationPicture("/p", "a\\b"), std::nullopt);
}

TEST(FaxPage, InformationLineRotation)
{
    const std::vector<std::string> three{"один", "два", "три"};
    struct Case { std::vector<std::string> lines; int current; bool getHtml; std::optional<std::string> line; int next; };
    const Case cases[] = {
        {three, 3, false, "три", 1},  // the last line, then the first again
        {three, 1, false, "один", 2},
        {three, 4, false, "один", 2}, // past the last: line 1
        {three, 3, true, "три", 3},   // /GETHTML: the number stays
        {three, 4, true, "один", 1},  // ... but past the last it is set back to 1
        {{}, 2, false, std::nullopt, 2},
        {{"один"}, 1, false, "один", 1},
    };
    for (const auto& c : cases) {
        const InfoLineChoice choice = chooseInfoLine(c.lines, c.current, c.getHtml);
        EXPECT_EQ(choice.line, c.line) << c.current << c.getHtml;
        EXPECT_EQ(choice.next, c.next) << c.current << c.getHtml;
    }
    // Two runs in a row with three lines and the number at 3: line 3, then line 1.
    const InfoLineChoice first = chooseInfoLine(three, 3, false);
    EXPECT_EQ(chooseInfoLine(three, first.next, false).line, "один");

    PictureFolder pictures;
    PageContent content = plainContent(StringGrid(10, 7));
    content.infoLine = std::string(120, 'W'); // wider than the page: from x 10
    QImage page = drawFaxPage(content, pictures.path());
    EXPECT_NEAR(inkBox(page, QRect(0, 958, kPageWidth, 59)).left(), 10, 3);
    content.infoLine = "Короткая строка";
    page = drawFaxPage(content, pictures.path());
    EXPECT_NEAR(centreX(inkBox(page, QRect(0, 958, kPageWidth, 59))), 790, 4);
    content.infoLine.reset();
    page = drawFaxPage(content, pictures.path());
    EXPECT_EQ(blackCount(page, QRect(0, 958, kPageWidth, 59)), 0);
}

TEST(FaxPage, ContactAndRightsLines)
{
    PictureFolder pictures;
    PageContent content = plainContent(StringGrid(10, 7));
    const QRect line(0, kContactY, kPageWidth, 60);

    const QImage empty = drawFaxPage(content, pictures.path());
    EXPECT_EQ(blackCount(empty, line), 0); // no phones, no rights line
    QImage page = empty;
    drawContactLine(page, "", false); // empty phones blank nothing
    EXPECT_EQ(page, empty);

    content.phones = "Тел. 123-45-67";
    content.copyright = "© 2026";
    page = drawFaxPage(content, pictures.path());
    const QRect phones = inkBox(page, QRect(0, kContactY, 800, 60));
    ASSERT_FALSE(phones.isNull());
    EXPECT_GT(blackCount(page, QRect(800, kContactY, 800, 60)), 0);

    // Hidden phones: their area is blanked, the rights line stays.
    drawContactLine(page, content.phones, false);
    EXPECT_EQ(blackCount(page, QRect(0, kContactY, 800, 60)), 0);
    EXPECT_GT(blackCount(page, QRect(800, kContactY, 800, 60)), 0);
    drawContactLine(page, content.phones, true);
    EXPECT_EQ(inkBox(page, QRect(0, kContactY, 800, 60)), phones);
}

TEST(FaxPage, ComparisonLineOnlyWithAPreviousRateDate)
{
    PictureFolder pictures;
    StringGrid currency(6, 6);
    currency.setCell(0, 0, "15.12.2026");
    currency.setCell(0, 1, "1");
    currency.setCell(2, 1, "Доллар США");
    currency.setCell(3, 1, "91,2345");
    PageContent content = plainContent(StringGrid(10, 7));
    content.currency = currency;
    const QRect comparison(0, kComparisonY, kPageWidth, kPageHeight - kComparisonY);
    QImage page = drawFaxPage(content, pictures.path());
    EXPECT_EQ(blackCount(page, comparison), 0);
    EXPECT_EQ(blackCount(page, QRect(kChangeX, 1145, 400, 59)), 0); // no change column either

    content.currency.setCell(4, 0, "14.12.2026");
    content.currency.setCell(5, 1, "(+0,1234)");
    page = drawFaxPage(content, pictures.path());
    const QRect box = inkBox(page, comparison);
    ASSERT_FALSE(box.isNull());
    EXPECT_GT(box.right(), kPageWidth - 8);
    EXPECT_GT(box.left(), 600);
    EXPECT_NEAR(inkBox(page, QRect(kChangeX - 10, 1145, 400, 59)).left(), kChangeX + 2, 4);
}

TEST(FaxPage, MorningMarkBeforeColumnsTwoToEight)
{
    PictureFolder pictures;
    StringGrid grid(10, 7);
    for (int c = 1; c <= 8; ++c)
        grid.setCell(c, 0, c == 1 || c == 5 ? "утро 15 дек" : "день 15 дек");
    const QImage page = drawFaxPage(plainContent(grid), pictures.path());
    for (int c = 1; c <= 8; ++c) {
        const int x = slotLeft(c);
        for (int y = 170; y < 910; ++y) {
            const bool dash = c == 5 && y >= 180 && y < 894 && (y - 180) % 12 < 6;
            for (int dx : {-1, 0, 1})
                ASSERT_EQ(isBlack(page.pixel(x + dx, y)), dash) << "column " << c << " at " << x + dx << "," << y;
            ASSERT_FALSE(isBlack(page.pixel(x - 2, y)));
            ASSERT_FALSE(isBlack(page.pixel(x + 2, y)));
        }
    }
}

TEST(FaxPage, MissingOrUnreadableRowIconIsNamed)
{
    PictureFolder pictures;
    std::filesystem::remove(pictures.file("Ветер.bmp"));
    try {
        drawFaxPage(plainContent(StringGrid(10, 7)), pictures.path());
        FAIL() << "no error";
    } catch (const PictureError& e) {
        EXPECT_NE(std::string(e.what()).find("Ветер.bmp"), std::string::npos) << e.what();
    }
    pictures.write("Ветер.bmp", "not a picture");
    try {
        drawFaxPage(plainContent(StringGrid(10, 7)), pictures.path());
        FAIL() << "no error";
    } catch (const PictureError& e) {
        EXPECT_NE(std::string(e.what()).find("Не удалось прочитать рисунок"), std::string::npos) << e.what();
    }
    EXPECT_THROW(loadFontFile("/nonexistent/LiberationSerif-Regular.ttf"), PageFontError);
}

// The page font at 96 pixels to the inch keeps the texts the forecast
// preparation writes inside their bands: every line under its band's height
// and every word the slots print within the 160-pixel column, except the long
// precipitation words, whose phrases have pictures of their own.
TEST(FaxPage, RealisticTextsFitTheirBands)
{
    const QFontMetrics text(pageFont(kTextSize)), temperature(pageFont(kTemperatureSize));
    EXPECT_EQ(pointsToPixels(40), 53);
    EXPECT_LE(text.ascent() + text.descent(), kLabelHalf);
    EXPECT_LE(temperature.ascent() + temperature.descent(), kRowHeight);

    std::vector<QString> words = {"ночь", "утро", "день", "вечер", "ясно", "мало-", "обл.", "обла", "чно", "пасм.",
                                  "100%", "5%", "790", "700", "м/с", "20", "с-з", "ю-в", "с-в", "ю-з", "снег,"};
    for (const char* month : {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"})
        words.push_back(QStringLiteral("28 ") + QString::fromUtf8(month));
    for (int speed = 0; speed <= 25; ++speed)
        words.push_back(QString::number(speed) + QStringLiteral(" м/с"));
    // The ink of a word (its advance may take a pixel or two more).
    for (const QString& word : words)
        EXPECT_LE(text.tightBoundingRect(word).width(), kSlotWidth) << word.toStdString();
    for (int degrees = -45; degrees <= 45; ++degrees)
        EXPECT_LE(temperature.tightBoundingRect(QString::number(degrees)).width(), kSlotWidth) << degrees;

    std::vector<std::string> pictured(std::begin(kPrecipitationPictures), std::end(kPrecipitationPictures));
    for (const auto& phrase : {"небольшой дождь", "сильный дождь", "небольшой снег", "сильный снег", "дождь со снегом",
                               "снег, метель", "возм. гроза", "дождь, гроза"}) {
        const SplitText parts = splitAtFirstBlank(phrase);
        const bool fits = text.tightBoundingRect(QString::fromStdString(parts.first)).width() <= kSlotWidth
                          && text.tightBoundingRect(QString::fromStdString(parts.rest)).width() <= kSlotWidth;
        EXPECT_TRUE(fits || std::find(pictured.begin(), pictured.end(), phrase) != pictured.end()) << phrase;
    }
}
