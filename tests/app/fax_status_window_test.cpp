// The status window of the fax lines: each line's row in plain text, the
// waiting numbers, and a real call shown in a row through its status
// display, with the redial countdown and the row's Cancel button.
#include "app/fax_status_window.h"

#include "faxsend/com_port.h"
#include "faxsend/qt/qt_executor.h"
#include "faxsend/send_fax.h"

#include "common/fax_codes.h"
#include "peers/scripted_modem.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "faxconv/nfx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace nimbra::fax;
using nimbra::app::FaxStatusWindow;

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

// What a line's status display shows, passed on to the window as its row.
class RowView : public FaxStatusView {
public:
    RowView(FaxStatusWindow& window) : window_(window) {}
    void showDisplay(const std::string&) override { shown_ = true; show(); }
    void hideDisplay() override { shown_ = false; show(); }
    void updateValues(const FaxStatusFields& fields) override { fields_ = fields; show(); }

private:
    void show()
    {
        FaxLineRow row = shown_ ? callRow("1  modem", fields_) : FaxLineRow{"1  modem"};
        window_.showRows({row}, {});
    }
    FaxStatusWindow& window_;
    FaxStatusFields fields_;
    bool shown_ = false;
};

TEST(FaxStatusWindow, EachLineHasItsRowInPlainText)
{
    FaxStatusWindow window;
    std::vector<int> cancelled;
    window.OnCancel = [&](int row) { cancelled.push_back(row); };
    FaxStatusFields f;
    f.phoneNumber = "5551234";
    f.status = "Sending page data";
    f.currentPage = "1";
    f.totalPages = "2";
    f.connectBps = "9600";
    f.coding = "MMR";
    f.errorControl = "on";
    f.remoteId = "<b>REMOTE\x01</b>"; // the far end's choice: shown as it is, printable only
    f.elapsedTime = "  0:07";
    FaxLineRow idle;
    idle.line = "2  /dev/ttyACM1";
    idle.status = "Сброс модема";
    EXPECT_FALSE(window.isVisible()) << "hidden until a call shows it";
    window.showRows({callRow("1  /dev/ttyACM0", f), idle}, {"555-0006: Номер занят, ожидание попытки № 2 (0:04)"});

    ASSERT_EQ(window.rowCount(), 2);
    const std::pair<const char*, QString> expected[] = {
        {"Line", "1  /dev/ttyACM0"}, {"Phone number", "5551234"}, {"Status", "Sending page data"},
        {"Page", "1/2"},             {"BPS", "9600"},             {"Coding", "MMR ECM"},
        {"Remote ID", "<b>REMOTE</b>"}, {"Elapsed", "  0:07"},
    };
    for (const auto& [column, text] : expected)
        EXPECT_EQ(window.valueOf(0, column), text) << column;
    EXPECT_EQ(window.valueOf(1, "Status"), "Сброс модема");
    EXPECT_EQ(window.valueOf(1, "Nothing"), "");
    for (QLabel* label : window.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(window.waitingText(), "555-0006: Номер занят, ожидание попытки № 2 (0:04)");
    EXPECT_TRUE(window.cancelButton(0)->isEnabled());
    EXPECT_FALSE(window.cancelButton(1)->isEnabled());
    EXPECT_EQ(window.cancelButton(0)->text(), "Cancel");
    EXPECT_EQ(window.cancelButton(2), nullptr);
    window.cancelButton(0)->click();
    EXPECT_EQ(cancelled, std::vector<int>{0});

    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window.windowTitle(), "Fax Status");
    // A waiting number alone keeps it shown; nothing at all hides it.
    window.showRows({idle, idle}, {"555-0006: ..."});
    EXPECT_TRUE(window.isVisible());
    window.showRows({idle}, {});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.rowCount(), 1);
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
    RowView view(window);
    FaxStatus status(view);
    status.SetFax(&fax);
    window.OnCancel = [&](int) { status.CancelClick(); };
    EXPECT_EQ(fax.GetStatusDisplay(), &status);

    // The window is filled before OnFaxStatus runs: what each notification showed.
    std::vector<QString> shown;
    bool visibleDuringRun = false;
    fax.OnFaxStatus = [&](SendFax&, bool, bool last) {
        shown.push_back(window.valueOf(0, "Status"));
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
    EXPECT_EQ(window.valueOf(0, "Phone number"), "5551234");

    QTest::mouseClick(window.cancelButton(0), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    EXPECT_EQ(finishCode, ecCancelRequested);
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_FALSE(window.isVisible()) << "the last notification hides the window";
    EXPECT_FALSE(window.cancelButton(0)->isEnabled());
    const auto commands = modem.commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const auto& c) { return c.starts_with("ATD"); }), 1)
        << "cancelled during the first wait";
}
