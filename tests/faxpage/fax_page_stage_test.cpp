// The stage "Подготовка факса" of a run, with a scripted shell: the files it
// leaves, the preview, the information line, the print question and errors.
#include "page_support.h"

#include "app/preview_panel.h"
#include "common/clock.h"
#include "common/log_sink.h"
#include "day/fax_page_stage.h"
#include "faxconv/nfx_reader.h"
#include "faxpage/default_pictures.h"
#include "program/program_folder.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include <QApplication>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::app;
using namespace faxpagetest;

namespace {

// A shell that records what it is told and answers questions from a script.
class ScriptedShell : public program::Shell {
public:
    explicit ScriptedShell(const std::filesystem::path& root) : folder_(root) {}
    void writeLog(std::string_view text) override { log.emplace_back(text); }
    void writeLogPlain(std::string_view text) override { log.emplace_back(text); }
    program::Answer AskTimed(const program::TimedQuestion& question) override
    {
        asked.push_back(question.text);
        return answer;
    }
    void setStage(std::string_view text) override { stages.emplace_back(text); }
    void tickStage(program::StageItem item, bool ticked) override
    {
        if (ticked)
            this->ticked.push_back(item);
    }
    void setProgress(int, int) override {}
    void setMailStatus(std::string_view) override {}
    void processPendingEvents() override
    {
        ++pendingEventRuns;
        QApplication::processEvents();
    }
    void showTab(program::BottomTab) override {}
    void showTab(program::TopTab) override {}
    program::Settings& settings() override { return settingsValue; }
    void settingsChanged() override { ++settingsChanges; }
    program::RunState& runState() override { return state; }
    const program::ProgramFolder& folder() const override { return folder_; }

    std::vector<std::string> log, asked, stages;
    std::vector<program::StageItem> ticked;
    program::Answer answer = program::Answer::Yes;
    int pendingEventRuns = 0;
    int settingsChanges = 0;
    program::Settings settingsValue;
    program::RunState state;

private:
    program::ProgramFolder folder_;
};

struct Stage : ::testing::Test {
    FixedClock clock{{2026, 12, 14, 10, 31, 0}};
    ScopedClock useClock{clock};
    TempFolder home;
    ScriptedShell shell{home.path()};
    forecast::ForecastState forecast = fixtureForecast();
    PreviewPanel preview;
    day::FaxPageStage stage{shell, forecast, [this](const QImage& page) { preview.setPage(page); }};
    std::filesystem::path pdf = home.file("printed.pdf");
    QStringList printJobs;

    void SetUp() override
    {
        shell.folder().createMailFolders();
        NullLog quiet;
        faxpage::installDefaultPictures(home.path(), quiet);
        program::Settings::Misc& misc = shell.settingsValue.misc;
        misc.InfoLines = {"один", "два", "три"};
        misc.CurrInfoLine = 3;
        misc.Phones = "Тел. (495) 123-45-67";
        misc.Copyright = "© 2026";
        misc.PrintFax = true;
        shell.settingsValue.mailRobot.SendFax = true;
        stage.setPrinterFactory([this](const QString& jobName) {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(pdf.string()));
            printJobs.push_back(jobName);
            return printer;
        });
    }

    // The page drawn directly with the information line the stage should print.
    QImage expectedPage(std::string infoLine) const
    {
        const program::Settings::Misc& misc = shell.settingsValue.misc;
        return faxpage::drawFaxPage({forecast.heading.text(), forecast.phraseGrid, forecast.currencyGrid,
                                     std::move(infoLine), misc.Phones, misc.Copyright},
                                    home.path());
    }
    std::filesystem::path mailedJpeg() const { return shell.folder().outbox() / "14-12-2026 10-31 DefaultFax.jpg"; }
};

} // namespace

TEST_F(Stage, DrawsSavesMailsShowsConvertsAndPrints)
{
    stage.DrawFaxPage();

    EXPECT_EQ(shell.stages, std::vector<std::string>{"Подготовка факса"});
    EXPECT_EQ(shell.log, (std::vector<std::string>{"Подготовка факса", "Печать подготовленного факса",
                                                   "Подготовка факса завершена"}));
    EXPECT_EQ(shell.ticked, std::vector<program::StageItem>{program::StageItem::PrepareFax});
    EXPECT_EQ(shell.asked, std::vector<std::string>{"Распечатать подготовленный факс?"});
    EXPECT_GE(shell.pendingEventRuns, 3); // start, after the preview, while converting

    // Line 3 of three printed; the next page prints line 1.
    EXPECT_EQ(shell.settingsValue.misc.CurrInfoLine, 1);
    EXPECT_EQ(shell.settingsChanges, 1);
    const QImage expected = expectedPage("три");
    EXPECT_EQ(preview.page(), expected);

    const QImage saved(QString::fromStdString(home.file("LastTodayFax.bmp").string()), "BMP");
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), expected);
    const QImage mailed(QString::fromStdString(mailedJpeg().string()), "JPEG");
    EXPECT_EQ(mailed.size(), QSize(800, 751));
    EXPECT_EQ(mailed.format(), QImage::Format_Grayscale8);

    fax::NfxReader fax;
    fax.open(shell.folder().faxFile().string());
    EXPECT_EQ(fax.pageCount(), 1);
    EXPECT_TRUE(readFile(pdf).starts_with("%PDF"));
    EXPECT_EQ(printJobs, QStringList{QStringLiteral("Fax")});
}

TEST_F(Stage, GetHtmlNeitherAsksNorMovesTheInformationLine)
{
    shell.state.GetHtmlSwitch = true;
    shell.settingsValue.mailRobot.SendFax = false;
    stage.DrawFaxPage();
    EXPECT_TRUE(shell.asked.empty());
    EXPECT_EQ(shell.settingsValue.misc.CurrInfoLine, 3);
    EXPECT_EQ(shell.settingsChanges, 0);
    EXPECT_EQ(preview.page(), expectedPage("три"));
    EXPECT_FALSE(std::filesystem::exists(mailedJpeg()));
    EXPECT_TRUE(std::filesystem::exists(shell.folder().faxFile()));
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_EQ(shell.log.back(), "Подготовка факса завершена");
}

TEST_F(Stage, PrintingDeclinedOrOff)
{
    shell.answer = program::Answer::No;
    stage.DrawFaxPage();
    EXPECT_EQ(shell.asked.size(), 1u);
    shell.settingsValue.misc.PrintFax = false;
    stage.DrawFaxPage();
    EXPECT_EQ(shell.asked.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "Подготовка факса завершена"), 2);
    EXPECT_EQ(shell.settingsValue.misc.CurrInfoLine, 2); // line 3, then line 1
    EXPECT_EQ(preview.page(), expectedPage("один"));
}

TEST_F(Stage, MissingIconStopsBeforeAnythingIsWritten)
{
    std::filesystem::remove(home.file("Давление.bmp"));
    EXPECT_THROW(stage.DrawFaxPage(), faxpage::PictureError);
    EXPECT_EQ(shell.log, std::vector<std::string>{"Подготовка факса"});
    EXPECT_TRUE(shell.ticked.empty());
    EXPECT_EQ(shell.settingsValue.misc.CurrInfoLine, 3);
    EXPECT_TRUE(preview.page().isNull());
    for (const auto& file : {home.file("LastTodayFax.bmp"), shell.folder().faxFile(), mailedJpeg()})
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(Stage, PrinterErrorReachesTheCaller)
{
    pdf = home.file("no such folder") / "printed.pdf";
    EXPECT_THROW(stage.DrawFaxPage(), std::runtime_error);
    EXPECT_TRUE(std::filesystem::exists(shell.folder().faxFile())); // converted before printing
    EXPECT_NE(shell.log.back(), "Подготовка факса завершена");
    EXPECT_TRUE(shell.ticked.empty());
}
