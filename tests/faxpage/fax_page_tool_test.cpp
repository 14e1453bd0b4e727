// nimbra-tool fax-page, run as the real binary on the fixture pages.
#include "page_support.h"

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/log_sink.h"
#include "data/database.h"
#include "data/tables.h"
#include "common/day_numbers.h"
#include "faxpage/default_pictures.h"
#include "faxpage/page_layout.h"
#include "forecast/curr_table.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::faxpage::layout;
using namespace faxpagetest;

namespace {

// One run of the tool: its exit code, or -1 when it timed out or did not exit normally, and all it
// wrote to standard output and standard error together.
struct ToolRun {
    int status;
    std::string output;
};

// Runs the built nimbra-tool in dir, so output names like page.png land in that folder, and waits
// up to 60 seconds. The two channels are merged so a test can look for a message in either.
ToolRun tool(const TempFolder& dir, QStringList args)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(NIMBRA_BINARY_DIR "/nimbra-tool"), args);
    // On a timeout nothing is read, and the status -1 fails every test that expects 0, with "timed
    // out" as the output shown.
    if (!p.waitForFinished(60000))
        return {-1, "timed out"};
    // A crash also gives -1, so the exit code is only used after a normal exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

// The forecast and currency fixtures with the time fixed at 10:30 on 14 December, so the page
// depends only on these files and the options added after them.
QStringList fixtureArgs()
{
    return {"fax-page", "--forecast", QString::fromStdString(fixturePath("weather_moscow.htm")), "--currency",
            QString::fromStdString(fixturePath("currency_2026-12-15.htm")), "--now", "2026-12-14 10:30"};
}

// RGB32 lets PNG and PBM files compare pixel for pixel, and image for image, with a page drawn in
// this process.
QImage load(const TempFolder& dir, const char* name)
{
    return QImage(QString::fromStdString(dir.file(name).string())).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(FaxPageTool, DrawsTheDaysPageAsTheProgramDoes)
{
    TempFolder dir;
    const faxpage::PageContent content = fixtureContent();
    ToolRun run = tool(dir, fixtureArgs() << "--info-line" << QString::fromStdString(*content.infoLine) << "--phones"
                                          << QString::fromStdString(content.phones) << "--copyright"
                                          << QString::fromStdString(content.copyright) << "page.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Парсинг прогноза закончен"), std::string::npos) << run.output;
    // 1600x1502 is the full page, with the currency block.
    EXPECT_NE(run.output.find("page.png: 1600x1502"), std::string::npos) << run.output;
    NullLog quiet;
    // Puts the default pictures into dir so that drawFaxPage can draw the same page here for the
    // comparison.
    faxpage::installDefaultPictures(dir.path(), quiet);
    const QImage page = load(dir, "page.png");
    EXPECT_EQ(page, drawFaxPage(content, dir.path()));

    // The fax file decodes to the same black and white, line for line.
    run = tool(dir, fixtureArgs() << "--info-line" << QString::fromStdString(*content.infoLine) << "--phones"
                                  << QString::fromStdString(content.phones) << "--copyright"
                                  << QString::fromStdString(content.copyright) << "Fax.$$$");
    ASSERT_EQ(run.status, 0) << run.output;
    // Unpacks page 1 of the fax file to a raw PBM, one bit per pixel.
    run = tool(dir, {"fax-unpack", "Fax.$$$", "1", "fax.pbm", "--raw"});
    ASSERT_EQ(run.status, 0) << run.output;
    const QImage fax = load(dir, "fax.pbm");
    // 1728 is the fax line width; 751 lines are half of the 1502 page rows, one per two rows.
    ASSERT_EQ(fax.size(), QSize(1728, 751));
    for (int line = 0; line < fax.height(); ++line)
        for (int x = 0; x < fax.width(); ++x) {
            // The page starts 50 pixels into the fax line, and fax line n comes from page row 2n.
            // For example, fax pixel (50, 10) must match page pixel (0, 20). Fax pixels left or
            // right of the 1600-wide page must be white.
            const int px = x - 50;
            const bool black = px >= 0 && px < kPageWidth && isBlack(page.pixel(px, 2 * line));
            ASSERT_EQ(isBlack(fax.pixel(x, line)), black) << x << "," << line;
        }

    // Without the currency block: the subscriber's shorter page.
    run = tool(dir, {"fax-page", "--forecast", QString::fromStdString(fixturePath("weather_moscow.htm")), "--now",
                     "2026-12-14 10:30", "--no-currency", "short.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    const QImage shorter = load(dir, "short.png");
    // With --no-currency no currency file is needed and the page ends at kWeatherHeight.
    EXPECT_EQ(shorter.size(), QSize(kPageWidth, kWeatherHeight));
}

TEST(FaxPageTool, HomeGivesSettingsPicturesAndPreviousRates)
{
    // home holds the settings, the pictures and the Curr table; dir only receives the output.
    TempFolder home, dir;
    {
        // The rate is written at a fixed 09:00 on 13 December. The block makes the database and
        // the fixed clock go out of scope before the tool runs.
        FixedClock clock({2026, 12, 13, 9, 0, 0});
        ScopedClock scope(clock);
        data::Database db(home.path());
        db.createTable(data::kCurr.name, data::kCurr.columns);
        forecast::CurrTable curr(db);
        // A stored USD rate of 90,1 gives the tool previous rates, which makes it draw the
        // comparison line checked below.
        curr.append({"2026-12-13 09:00:00", dayNumber(2026, 12, 14), "840", "USD", 1, *forecast::parseMoney("90,1"),
                     "Доллар США"});
    }
    home.write("Nimbra.ini", utf8ToCp1251("[misc]\r\nPhones=Тел. 222-33-44\r\nCopyright=\r\n"
                                          "InfoLinesCount=2\r\nInfoLines1=Первая\r\nInfoLines2=Вторая\r\n"
                                          "CurrInfoLine=2\r\n"));
    NullLog quiet;
    faxpage::installDefaultPictures(home.path(), quiet);
    // The table's bytes before the run, to show afterwards that the tool did not change them.
    const std::string tableBefore = readFile(home.file("Curr.dbf"));

    const ToolRun run = tool(dir, fixtureArgs() << "--home" << QString::fromStdString(home.path().string())
                                                << "page.png");
    ASSERT_EQ(run.status, 0) << run.output;
    const QImage page = load(dir, "page.png");
    EXPECT_GT(blackCount(page, QRect(0, kComparisonY, kPageWidth, kPageHeight - kComparisonY)), 0); // previous rates
    EXPECT_GT(blackCount(page, QRect(0, kContactY, 400, 60)), 0);                                     // Phones
    EXPECT_GT(blackCount(page, QRect(0, kInfoLineY, kPageWidth, 59)), 0);                             // "Вторая"
    EXPECT_EQ(readFile(home.file("Curr.dbf")), tableBefore); // the folder is only read
    // No fax file is written into home either.
    EXPECT_FALSE(std::filesystem::exists(home.file("Fax.$$$")));
}

TEST(FaxPageTool, BadInputGivesAClearError)
{
    TempFolder dir, empty;
    struct Case { QStringList args; int status; std::string message; };
    // Status 2 is for missing or malformed options and 1 for failures while reading input; each
    // message must appear in the merged output. In the last case the empty home has no pictures,
    // so drawing fails with a message about the missing picture file.
    const Case cases[] = {
        {{"fax-page", "out.png"}, 2, "--forecast FILE is needed"},
        {{"fax-page", "--forecast", "w.htm", "out.png"}, 2, "--currency FILE is needed"},
        {{"fax-page", "--forecast", "w.htm", "--no-currency", "--now", "tomorrow", "out.png"}, 2, "--now needs"},
        {{"fax-page", "--forecast", "missing.htm", "--no-currency", "out.png"}, 1, "missing.htm"},
        {fixtureArgs() << "--home" << QString::fromStdString(empty.path().string()) << "out.png", 1,
         "Нет файла рисунка"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args.join(' ').toStdString() << ": " << run.output;
    }
}
