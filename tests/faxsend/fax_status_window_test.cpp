// The status window: its captions and texts, and a real call shown in it,
// with the redial countdown and the Cancel button.
#include "faxsend/widgets/fax_status_window.h"

#include "faxsend/com_port.h"
#include "faxsend/qt/qt_executor.h"
#include "faxsend/send_fax.h"

#include "common/fax_codes.h"
#include "peers/scripted_modem.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "faxconv/nfx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace nimbra::fax;

namespace {

void writeOnePageFax(const std::string& path)
{
    NfxWriter writer;
    writer.create(path);
    writer.beginPage(pfLengthWords);
    const std::uint8_t line[] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
    for (int i = 0; i < 20; ++i)
        writer.writeLine(line, sizeof line);
    writer.endPage();
    writer.close();
}

} // namespace

TEST(FaxStatusWindow, EachCaptionShowsItsField)
{
    FaxStatusWindow window;
    FaxStatusFields f;
    f.phoneNumber = "5551234";
    f.faxFileName = "Fax.$$$";
    f.coverFileName = "Обложка.txt";
    f.totalPages = "3";
    f.dialAttempt = "2";
    f.remoteId = "REMOTE";
    f.connectBps = "9600";
    f.resolution = "standard";
    f.width = "1728";
    f.errorControl = "off";
    f.coding = "MR";
    f.currentPage = "<cover page>";
    f.pageLength = "4000";
    f.bytesTransferred = "1000";
    f.elapsedTime = "  0:07";
    f.status = "Sending page data";
    f.progress = 25;
    window.updateValues(f);
    const std::pair<const char*, QString> expected[] = {
        {"Phone number:", "5551234"},      {"Fax file name:", "Fax.$$$"},
        {"Cover file name:", "Обложка.txt"}, {"Total pages:", "3"},
        {"Dial attempt:", "2"},            {"Remote ID:", "REMOTE"},
        {"Connect BPS:", "9600"},          {"Resolution:", "standard"},
        {"Width:", "1728"},                {"Error control:", "off"},
        {"Coding:", "MR"},
        {"Current page:", "<cover page>"}, {"Page length:", "4000"},
        {"Bytes transferred:", "1000"},    {"Elapsed time:", "  0:07"},
        {"Status:", "Sending page data"},
    };
    for (const auto& [caption, text] : expected)
        EXPECT_EQ(window.valueOf(caption), text) << caption;
    // Every value is plain text: a remote identifier with markup shows as it came.
    f.remoteId = "<h1>ID</h1>";
    window.updateValues(f);
    EXPECT_EQ(window.valueOf("Remote ID:"), "<h1>ID</h1>");
    int shown = 0;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == "<h1>ID</h1>") {
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_EQ(shown, 1);
    f.remoteId = "REMOTE";
    window.updateValues(f);
    EXPECT_EQ(window.meter()->value(), 25);
    EXPECT_EQ(window.meter()->minimum(), 0);
    EXPECT_EQ(window.meter()->maximum(), 100);
    EXPECT_EQ(window.cancelButton()->text(), "Cancel");

    EXPECT_FALSE(window.isVisible()) << "hidden until a run shows it";
    window.showDisplay("Fax Status");
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window.windowTitle(), "Fax Status");
    window.hideDisplay();
    EXPECT_FALSE(window.isVisible());
}

TEST(FaxStatusWindow, ShowsTheCallCountsDownTheRedialAndCancels)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("nimbra-status-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string faxPath = (dir / "Fax.$$$").string();
    writeOnePageFax(faxPath);

    nimbra::peers::ScriptedModem modem;
    modem.script().replies["ATD"] = {"BUSY", "BUSY"};
    modem.start();
    QtExecutor executor;
    ComPort port;
    port.SetComDevice(modem.path());
    SendFax fax(executor);
    fax.SetComPort(&port);
    fax.FaxClass = fcClass1;
    fax.PhoneNumber = "5551234";
    fax.SetFaxFile(faxPath);
    fax.DialAttempts = 3;
    fax.DialRetryWait = 6;

    QWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    FaxStatusWindow window(&mainWindow);
    window.attach(fax);
    EXPECT_EQ(fax.GetStatusDisplay(), &window.status());

    // The window is filled before OnFaxStatus runs: what each notification showed.
    std::vector<QString> shown;
    bool visibleDuringRun = false;
    fax.OnFaxStatus = [&](SendFax&, bool, bool last) {
        shown.push_back(window.valueOf("Status:"));
        if (!last)
            visibleDuringRun = visibleDuringRun || window.isVisible();
    };
    int finishCode = 1;
    bool finished = false;
    fax.OnFaxFinish = [&](SendFax&, int code) {
        finishCode = code;
        finished = true;
    };
    fax.BeginTransmit();
    EXPECT_TRUE(window.isVisible()) << "the first notification shows the window";

    const QString busy = "Busy, waiting until redial...";
    auto busyTexts = [&] {
        std::vector<QString> texts;
        for (const auto& text : shown)
            if (text.startsWith(busy))
                texts.push_back(text);
        return texts;
    };
    // Notifications come about once a second: wait for the countdown to move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busyTexts().empty() && busyTexts().back() != busyTexts().front(); },
                                20000))
        << "no countdown";
    const auto texts = busyTexts();
    EXPECT_EQ(texts.front(), busy + "  0:06") << "the countdown starts at DialRetryWait";
    EXPECT_LT(texts.back(), texts.front()) << "and goes down: " << texts.back().toStdString();
    EXPECT_EQ(window.valueOf("Dial attempt:"), "2");
    EXPECT_EQ(window.valueOf("Phone number:"), "5551234");
    EXPECT_EQ(window.valueOf("Fax file name:"), "Fax.$$$");

    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    EXPECT_EQ(finishCode, ecCancelRequested);
    EXPECT_EQ(window.valueOf("Status:"), "User abort") << "the last filled value before hiding";
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_FALSE(window.isVisible()) << "the last notification hides the window";
    const auto commands = modem.commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const auto& c) { return c.starts_with("ATD"); }), 1)
        << "cancelled during the first wait";
}
