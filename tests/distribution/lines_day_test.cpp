// A distribution over three fax lines, each a fax-line emulator (SpanDSP
// behind a Class 1 modem on its own pseudo-terminal): ten subscribers who
// answer and one number that is always busy. Every answering subscriber gets
// exactly one fax, pixel for pixel his own page; the busy number is tried as
// on one line (six attempts in each of the two passes), never on two lines at
// once, with its wait shown in the status window instead of a question; every
// line carries calls.
//
// And a mixed day: one line a fax-line emulator, the other a SIP line to the
// loopback SIP gateway (SpanDSP's T.38 terminal behind sofia-sip), which
// carries several calls one after another.
#include "../app/scripted_answers.h"
#include "../app/test_window.h"
#include "app/data/data_controller.h"
#include "app/main_window.h"
#include "app/preview_panel.h"
#include "common/clock.h"
#include "common/day_numbers.h"
#include "data/table_view.h"
#include "distribution/distribution.h"
#include "app/fax_status_window.h"
#include "peers/child_process.h"
#include "program/temp_home.h"
#include "sent_pages.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace nimbra::distribution {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBusy = "555-0006";
constexpr int kLines = 3;

struct LineSubscriber {
    std::string phone;
    bool valuta;
    bool hideTel;
    int freeToDaysAhead; // the free-until date: yesterday (-1, no stamp) or later
};

// Ten who answer, in several variants of the page, and the busy number among them.
std::vector<LineSubscriber> subscribers()
{
    std::vector<LineSubscriber> list;
    for (int i = 1; i <= 11; ++i) {
        char phone[16];
        std::snprintf(phone, sizeof phone, "555-%04d", i);
        list.push_back({phone, i % 3 != 0, i % 4 == 0, i % 5 == 0 ? 3 : -1});
    }
    return list;
}

fax::UnpackedPage expectedFax(const QImage& prepared, const LineSubscriber& s, const std::string& phones,
                              const DateTime& today, const fs::path& work)
{
    faxpage::SubscriberVariant variant;
    variant.valuta = s.valuta;
    variant.hideTel = s.hideTel;
    variant.freeTo = dayNumber(today) + s.freeToDaysAhead;
    return testing::expectedFax(prepared, variant, phones, today, work / (s.phone + ".nfx"));
}

std::string digitsOf(const std::string& phone)
{
    std::string digits;
    for (char c : phone)
        if (c != '-')
            digits += c;
    return digits;
}

// Active every day, in the subscriber table the window has open.
void addSubscribers(data::TableView& users, const std::vector<LineSubscriber>& subs, const DateTime& today)
{
    for (const auto& sub : subs) {
        data::Record row = users.newRecord();
        data::setRecordValue(row, "Phone", sub.phone);
        data::setRecordValue(row, "Active", true);
        data::setRecordValue(row, "WorkDays", "1234567");
        data::setRecordValue(row, "Valuta", sub.valuta);
        data::setRecordValue(row, "HideTel", sub.hideTel);
        data::setRecordValue(row, "FreeTo", dayNumber(today) + sub.freeToDaysAhead);
        users.append(row);
    }
    users.open();
}

// How many lines of the operator log end with `text`.
int loggedCount(app::MainWindow& window, const std::string& text)
{
    int n = 0;
    for (const auto& line : window.log().lines())
        n += line.ends_with(text);
    return n;
}

struct LineCall {
    int line;
    std::string number;
    std::string summary;
    double dialled;
    double ended;
};

TEST(LinesDay, TenAnsweringAndOneBusyOnThreeLines)
{
    const DateTime today{2026, 12, 16, 9, 0, 0}; // a Wednesday
    FixedClock clock{today};
    ScopedClock scope{clock};
    program::testing::TempHome home;
    const fs::path folder = home / "nimbra";
    const fs::path received = home / "received";
    fs::create_directories(received);

    std::vector<std::unique_ptr<peers::ChildProcess>> lines;
    std::vector<std::string> devices;
    for (int i = 1; i <= kLines; ++i) {
        devices.push_back((home / ("modem" + std::to_string(i))).string());
        const fs::path tiffs = received / std::to_string(i);
        fs::create_directories(tiffs);
        lines.push_back(std::make_unique<peers::ChildProcess>(
            std::vector<std::string>{FAXLINE, "--line", devices.back(), "--tiff-dir", tiffs.string(), "--busy", kBusy,
                                     "--speed", "4", "--lifetime", "600"},
            (home / ("faxline" + std::to_string(i) + ".out")).string()));
        ASSERT_TRUE(lines.back()->waitForOutput("ready", 10s));
    }

    app::MainWindow window(app::testing::testWindowOptions(folder, home.path()));
    window.startTimer().stop();
    app::testing::ScriptedAnswers answers(window);
    auto& s = window.settings();
    s.lines.Line = devices;
    s.main.DialWait = 20;
    s.main.BusyWait = 5;
    s.misc.Phones = "Тел. (495) 555-00-00";
    window.distribution().setPauseBeforeCall(200ms);
    window.preview()->setPage(testing::testPage());
    addSubscribers(window.data().subscribers(), subscribers(), today);
    const auto logged = [&](const std::string& text) { return loggedCount(window, text); };
    bool waitShown = false;   // the busy wait in the status window
    int mostCalling = 0;      // lines in a call at the same moment
    window.distribution().StartDistribution();
    const bool ended = QTest::qWaitFor(
        [&] {
            app::FaxStatusWindow* status = window.faxStatusWindow();
            waitShown = waitShown
                        || status->waitingText().contains(QString::fromUtf8(kBusy) + ": Номер занят, ожидание попытки № 2");
            int calling = 0;
            for (int r = 0; r < status->rowCount(); ++r)
                calling += status->cancelButton(r)->isEnabled();
            mostCalling = std::max(mostCalling, calling);
            return logged("Отправка факсов завершена") > 0;
        },
        400000);
    std::string outputs;
    for (auto& line : lines)
        outputs += line->output();
    for (const auto& line : window.log().lines())
        outputs += line + "\n";
    ASSERT_TRUE(ended) << outputs;
    QTest::qWait(300);
    EXPECT_EQ(logged("Отправка факсов завершена"), 1);
    EXPECT_EQ(logged("Запуск режима \"большого\" повтора неотправленного"), 1);
    EXPECT_EQ(answers.count("Номер занят"), 0) << "several lines wait without a question";
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(mostCalling, kLines);
    EXPECT_EQ(window.faxStatusWindow()->rowCount(), kLines);

    // The call log: one success per answering subscriber, twelve busy rows.
    std::map<std::string, int> successes;
    int busyRows = 0;
    data::TableView& calls = window.data().callLog();
    for (int r = 0; r < calls.rowCount(); ++r) {
        const std::string phone = calls.at(r, "Phone").toText();
        if (calls.at(r, "Success").toInt() != 0)
            ++successes[phone];
        else if (phone == kBusy && calls.at(r, "ErrMsg").toText() == "Called fax number was busy")
            ++busyRows;
        else
            ADD_FAILURE() << "unexpected row " << phone << " " << calls.at(r, "ErrMsg").toText();
    }
    EXPECT_EQ(busyRows, 12);
    EXPECT_EQ(successes.size(), 10u);
    for (const auto& [phone, count] : successes)
        EXPECT_EQ(count, 1) << phone;
    EXPECT_FALSE(successes.count(kBusy));

    // What the lines saw: every line used, no number on two lines at once,
    // each answering subscriber's page arrived once, pixel for pixel.
    std::vector<LineCall> lineCalls;
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(lines[i]->wait(1s), -1); // still serving; stopped when the test ends
        std::istringstream summaries(lines[i]->output());
        int carried = 0;
        for (std::string summary; std::getline(summaries, summary);) {
            if (!summary.starts_with("call "))
                continue;
            ++carried;
            lineCalls.push_back({i, peers::field(summary, "number"), summary,
                                 std::stod(peers::field(summary, "dialled")), std::stod(peers::field(summary, "ended"))});
        }
        EXPECT_GT(carried, 0) << "line " << i + 1 << " carried no call";
    }
    for (size_t a = 0; a < lineCalls.size(); ++a)
        for (size_t b = a + 1; b < lineCalls.size(); ++b) {
            const LineCall& x = lineCalls[a];
            const LineCall& y = lineCalls[b];
            if (x.number == y.number && x.line != y.line) {
                EXPECT_TRUE(x.ended <= y.dialled || y.ended <= x.dialled)
                    << x.number << " on lines " << x.line + 1 << " and " << y.line + 1 << " at once";
            }
        }
    int busyCalls = 0;
    for (const auto& c : lineCalls)
        busyCalls += c.number == digitsOf(kBusy);
    EXPECT_EQ(busyCalls, 12);

    const QImage prepared = window.preview()->page();
    for (const auto& sub : subscribers()) {
        if (sub.phone == kBusy)
            continue;
        SCOPED_TRACE(sub.phone);
        std::vector<std::string> files;
        for (const auto& c : lineCalls)
            if (c.number == digitsOf(sub.phone) && peers::field(c.summary, "code") == "0")
                files.push_back(peers::field(c.summary, "file"));
        ASSERT_EQ(files.size(), 1u);
        const fax::UnpackedPage sent = expectedFax(prepared, sub, s.misc.Phones, today, home.path());
        const auto pages = peers::readTiff(files[0]);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].rows, testing::kLeadingBlankLines + sent.rows);
        EXPECT_EQ(testing::differingRows(pages[0], sent), 0);
    }

    // Each line sent its own file.
    const std::string history = program::testing::readBytes(folder / "NMFaxLog.txt");
    for (int i = 1; i <= kLines; ++i)
        EXPECT_NE(history.find("Transmit Fax" + std::to_string(i) + " to "), std::string::npos) << history;
}

// A day on a modem line and a SIP line: both carry calls, the SIP line's by
// T.38; when the gateway refuses our credentials, the SIP line rests after
// its first call and the modem line carries the whole day.
TEST(LinesDay, AModemLineAndASipLineShareTheDay)
{
    struct Case {
        const char* name;
        const char* password; // the gateway asks for "nimbra:secret"
        bool sipCarries;
    };
    for (const Case& c : {Case{"both lines work", "secret", true}, Case{"wrong SIP password", "guess", false}}) {
        SCOPED_TRACE(c.name);
        const DateTime today{2026, 12, 16, 9, 0, 0};
        FixedClock clock{today};
        ScopedClock scope{clock};
        program::testing::TempHome home;
        const fs::path folder = home / "nimbra";
        const fs::path received = home / "received";
        fs::create_directories(received / "modem");
        fs::create_directories(received / "sip");

        const std::string device = (home / "modem").string();
        peers::ChildProcess modemLine({FAXLINE, "--line", device, "--tiff-dir", (received / "modem").string(),
                                       "--speed", "4", "--lifetime", "600"},
                                      (home / "faxline.out").string());
        ASSERT_TRUE(modemLine.waitForOutput("ready", 10s));
        peers::ChildProcess gateway({SIPGATEWAY, "--port", "0", "--tiff-dir", (received / "sip").string(), "--auth",
                                     "nimbra:secret", "--lifetime", "600"},
                                    (home / "sipgateway.out").string());
        ASSERT_TRUE(gateway.waitForOutput("ready", 10s));
        std::string gatewayPort; // "ready PORT"
        std::istringstream(gateway.output()) >> gatewayPort >> gatewayPort;

        app::MainWindow window(app::testing::testWindowOptions(folder, home.path()));
        window.startTimer().stop();
        app::testing::ScriptedAnswers answers(window);
        auto& s = window.settings();
        s.lines.Line = {device, "sip:127.0.0.1:" + gatewayPort};
        s.sip.LocalPort = 0;
        s.sip.User = "nimbra";
        s.sip.Password = c.password;
        s.main.DialWait = 20;
        s.misc.Phones = "Тел. (495) 555-00-00";
        window.distribution().setPauseBeforeCall(200ms);
        window.preview()->setPage(testing::testPage());
        std::vector<LineSubscriber> subs = subscribers();
        subs.resize(6);
        addSubscribers(window.data().subscribers(), subs, today);
        const auto logged = [&](const std::string& text) { return loggedCount(window, text); };
        window.distribution().StartDistribution();
        const bool ended = QTest::qWaitFor([&] { return logged("Отправка факсов завершена") > 0; }, 300000);
        std::string outputs = modemLine.output() + gateway.output();
        for (const auto& line : window.log().lines())
            outputs += line + "\n";
        ASSERT_TRUE(ended) << outputs;

        // One success per subscriber; the only failure a refused SIP line's one call.
        std::map<std::string, int> successes;
        int refused = 0;
        data::TableView& calls = window.data().callLog();
        for (int r = 0; r < calls.rowCount(); ++r) {
            if (calls.at(r, "Success").toInt() != 0)
                ++successes[calls.at(r, "Phone").toText()];
            else if (calls.at(r, "ErrMsg").toText() == "SIP authentication failed")
                ++refused;
            else
                ADD_FAILURE() << "failed call " << calls.at(r, "Phone").toText() << " "
                              << calls.at(r, "ErrMsg").toText() << "\n" << outputs;
        }
        EXPECT_EQ(successes.size(), subs.size()) << outputs;
        for (const auto& [phone, count] : successes)
            EXPECT_EQ(count, 1) << phone;
        EXPECT_EQ(refused, c.sipCarries ? 0 : 1) << outputs;

        // Whichever line carried a subscriber's fax, it arrived once, pixel for pixel.
        std::vector<std::string> summaries;
        int modemCalls = 0, sipCalls = 0;
        for (peers::ChildProcess* peer : {&modemLine, &gateway}) {
            std::istringstream lines(peer->output());
            for (std::string summary; std::getline(lines, summary);) {
                if (!summary.starts_with("call ") || peers::field(summary, "code").empty())
                    continue; // a refused call has no fax
                summaries.push_back(summary);
                if (peer == &gateway) {
                    ++sipCalls;
                    EXPECT_EQ(peers::field(summary, "media"), "t38") << summary;
                } else {
                    ++modemCalls;
                }
            }
        }
        EXPECT_GT(modemCalls, 0) << outputs;
        if (c.sipCarries)
            EXPECT_GE(sipCalls, 2) << "the SIP line carries one call after another\n" << outputs;
        else
            EXPECT_EQ(sipCalls, 0) << outputs;
        const QImage prepared = window.preview()->page();
        for (const auto& sub : subs) {
            SCOPED_TRACE(sub.phone);
            std::vector<std::string> files;
            for (const auto& summary : summaries)
                if (digitsOf(peers::field(summary, "number")) == digitsOf(sub.phone)
                    && peers::field(summary, "code") == "0")
                    files.push_back(peers::field(summary, "file"));
            ASSERT_EQ(files.size(), 1u) << outputs;
            const fax::UnpackedPage sent = expectedFax(prepared, sub, s.misc.Phones, today, home.path());
            const auto pages = peers::readTiff(files[0]);
            ASSERT_EQ(pages.size(), 1u);
            ASSERT_EQ(pages[0].rows, testing::kLeadingBlankLines + sent.rows);
            EXPECT_EQ(testing::differingRows(pages[0], sent), 0);
        }
    }
}

} // namespace
} // namespace nimbra::distribution
