// A whole unattended day, as scripts/run-demo runs it: the real main window
// downloads the fixture pages from loopback, draws the fax page and sends each
// subscriber's variant through the fax-line emulator (SpanDSP behind a Class 1
// modem on a pseudo-terminal), with a busy and an unanswered number, the
// repeat pass, the report and the close of an autorun.
#include "../app/scripted_answers.h"
#include "program/temp_home.h"
#include "../app/test_window.h"
#include "app/data/data_controller.h"
#include "app/main_window.h"
#include "app/preview_panel.h"
#include "app/stage_panel.h"
#include "common/clock.h"
#include "common/day_numbers.h"
#include "data/table_preparation.h"
#include "data/table_view.h"
#include "data/tables.h"
#include "peers/child_process.h"
#include "sent_pages.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace nimbra::distribution {
namespace {

using forecast::test::readFixture;
using forecast::test::TestHttpServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBusy = "555-0006";
constexpr const char* kNoAnswer = "555-0007";
constexpr int kHeaderRows = 16; // the header line at standard resolution

struct DemoSubscriber {
    const char* phone;
    bool active;
    const char* workDays;
    bool valuta;
    bool hideTel;
    int freeToDaysAhead; // < 0: none
};

// Monday 14 December 2026: "67" does not work today.
const DemoSubscriber kSubscribers[] = {
    {"555-0001", true, "1234567", true, false, -1},
    {"555-0002", false, "1234567", true, false, -1}, // inactive
    {"555-0003", true, "67", true, false, -1},       // not working today
    {"555-0004", true, "1234567", false, true, -1},  // no currency block, no phones
    {"555-0005", true, "1234567", true, false, 7},   // free until next week
    {kBusy, true, "1234567", true, false, -1},
    {kNoAnswer, true, "1234567", true, false, -1},
};

void writeSubscribers(const fs::path& folder, const DateTime& today)
{
    data::Database db(folder);
    NullLog log;
    data::PrepareTables(db, 30, log, today);
    data::TableView users(db, data::kSubscriberView.table, data::kSubscriberView.orderBy);
    users.open();
    for (const auto& s : kSubscribers) {
        data::Record row = users.newRecord();
        data::setRecordValue(row, "Phone", s.phone);
        data::setRecordValue(row, "Active", s.active);
        data::setRecordValue(row, "WorkDays", s.workDays);
        data::setRecordValue(row, "Valuta", s.valuta);
        data::setRecordValue(row, "HideTel", s.hideTel);
        if (s.freeToDaysAhead >= 0)
            data::setRecordValue(row, "FreeTo", dayNumber(today) + s.freeToDaysAhead);
        users.append(row);
    }
}

struct CallRow {
    std::string phone;
    bool success;
    std::string errMsg;
    std::string time;
};

// The fax a subscriber should have received.
fax::UnpackedPage expectedFax(const QImage& prepared, const DemoSubscriber& s, const std::string& phones,
                              const DateTime& today, const fs::path& work)
{
    faxpage::SubscriberVariant variant;
    variant.valuta = s.valuta;
    variant.hideTel = s.hideTel;
    if (s.freeToDaysAhead >= 0)
        variant.freeTo = dayNumber(today) + s.freeToDaysAhead;
    return testing::expectedFax(prepared, variant, phones, today, work / (std::string(s.phone) + ".nfx"));
}

TEST(DemoDay, AWholeUnattendedDayOnTheEmulatedLine)
{
    const DateTime today{2026, 12, 14, 8, 0, 0};
    FixedClock clock{today};
    ScopedClock scope{clock};
    program::testing::TempHome home;
    const fs::path folder = home / "nimbra";
    const fs::path received = home / "received";
    fs::create_directories(folder);
    fs::create_directories(received);
    writeSubscribers(folder, today);

    TestHttpServer server;
    server.route("/towns/26781.htm", {200, "text/html; charset=utf-8",
                                      QByteArray::fromStdString(readFixture("weather_moscow.htm")), {}, -1});
    server.route("/rates", {200, "text/html; charset=utf-8",
                            QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {}, -1});

    const std::string modem = (home / "modem").string();
    peers::ChildProcess line({FAXLINE, "--line", modem, "--tiff-dir", received.string(), "--busy", kBusy,
                              "--no-answer", kNoAnswer, "--no-answer-after", "0", "--speed", "4", "--lifetime",
                              "900"},
                             (home / "faxline.out").string());
    ASSERT_TRUE(line.waitForOutput("ready", 10s));

    app::MainWindow window(app::testing::testWindowOptions(folder, home.path(), {"/AUTORUN"}));
    window.startTimer().stop(); // started below, as the start timer would
    app::testing::ScriptedAnswers answers(window);
    auto& s = window.settings();
    s.main.Url = server.url("/towns/26781.htm").toStdString();
    s.currency.Url = server.url("/rates").toStdString();
    s.main.ComDevice = modem;
    s.main.TimeOut = 1;
    s.main.DialWait = 10;
    s.main.BusyWait = 5;
    s.misc.Phones = "Тел. (495) 555-00-00";
    s.misc.Copyright = "(c) Nimbra";
    s.misc.SaveCallList = true;
    s.misc.HeaderLine = "Прогноз погоды";
    QSignalSpy closed(&window, &app::MainWindow::closed);

    window.StartRun();
    const bool ended = QTest::qWaitFor([&] { return closed.count() == 1; }, 600000);
    if (!ended)
        for (const auto& l : window.log().lines())
            std::printf("LOG %s\n", l.c_str());
    ASSERT_TRUE(ended) << line.output();

    // Every stage of the run ended.
    for (int i = 0; i < program::kStageItemCount; ++i)
        EXPECT_TRUE(window.stagePanel()->isTicked(static_cast<program::StageItem>(i)))
            << program::stageItemText(static_cast<program::StageItem>(i));

    // The call log: one row per call and per passed-over subscriber.
    std::vector<CallRow> rows;
    data::TableView& calls = window.data().callLog();
    for (int r = 0; r < calls.rowCount(); ++r)
        rows.push_back({calls.at(r, "Phone").toText(), calls.at(r, "Success").toInt() != 0,
                        calls.at(r, "ErrMsg").toText(), calls.at(r, "CallTime").toText()});
    std::vector<std::pair<std::string, std::string>> expected = {
        {"555-0001", ""}, {"555-0002", "skipped (inactive)"}, {"555-0003", "skipped"}, {"555-0004", ""},
        {"555-0005", ""}};
    for (int i = 0; i < 6; ++i)
        expected.emplace_back(kBusy, "Called fax number was busy");
    expected.emplace_back(kNoAnswer, "Remote fax did not answer");
    // The repeat pass: everyone eligible without a success today, silently past the others.
    for (int i = 0; i < 6; ++i)
        expected.emplace_back(kBusy, "Called fax number was busy");
    expected.emplace_back(kNoAnswer, "Remote fax did not answer");
    ASSERT_EQ(rows.size(), expected.size()) << line.output();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].phone, expected[i].first) << i;
        EXPECT_EQ(rows[i].errMsg, expected[i].second) << i;
        EXPECT_EQ(rows[i].success, expected[i].second.empty()) << i;
    }
    // Five busy waits in each pass, before attempts 2 to 6.
    EXPECT_EQ(answers.count("Номер занят, ожидание попытки № "), 10);
    EXPECT_EQ(answers.count("Номер занят, ожидание попытки № 6 "), 2);

    // The report is the day's call log with the subscribers' names.
    data::TableView& report = window.data().report();
    ASSERT_EQ(report.rowCount(), static_cast<int>(rows.size()));
    std::multimap<std::string, std::string> fromLog, fromReport;
    for (const auto& r : rows)
        fromLog.emplace(r.phone, r.time + (r.success ? " ok" : " failed"));
    for (int r = 0; r < report.rowCount(); ++r)
        fromReport.emplace(report.at(r, "Phone").toText(),
                           report.at(r, "CallTime").toText() + (report.at(r, "Success").toInt() ? " ok" : " failed"));
    EXPECT_EQ(fromReport, fromLog);
    bool reportSaved = false;
    for (const auto& e : fs::directory_iterator(folder))
        reportSaved |= e.path().filename().string().ends_with(" Report.txt");
    EXPECT_TRUE(reportSaved);

    // What arrived: each successful subscriber's own page, pixel for pixel.
    ASSERT_EQ(line.wait(30s), -1); // still serving; stopped when the test ends
    // By default the most compact coding the far end takes, with error
    // correction.
    std::map<std::string, std::string> tiffByNumber;
    std::istringstream summaries(line.output());
    for (std::string summary; std::getline(summaries, summary);)
        if (summary.starts_with("call ") && peers::field(summary, "code") == "0") {
            tiffByNumber[peers::field(summary, "number")] = peers::field(summary, "file");
            EXPECT_EQ(peers::field(summary, "coding"), "MMR") << summary;
            EXPECT_EQ(peers::field(summary, "ecm"), "on") << summary;
        }
    ASSERT_EQ(tiffByNumber.size(), 3u) << line.output();
    const QImage prepared = window.preview()->page();
    ASSERT_EQ(prepared.size(), QSize(1600, 1502));
    std::map<std::string, int> rowsByPhone;
    for (const auto& sub : kSubscribers) {
        std::string digits;
        for (const char* c = sub.phone; *c; ++c)
            if (*c != '-')
                digits += *c;
        if (!tiffByNumber.count(digits))
            continue;
        SCOPED_TRACE(sub.phone);
        const fax::UnpackedPage sent = expectedFax(prepared, sub, s.misc.Phones, today, home.path());
        const auto pages = peers::readTiff(tiffByNumber[digits]);
        ASSERT_EQ(pages.size(), 1u);
        const peers::TiffPage& got = pages[0];
        // The header line's rows above the page; the page below untouched.
        ASSERT_EQ(got.rows, testing::kLeadingBlankLines + kHeaderRows + sent.rows);
        EXPECT_EQ(testing::differingRows(got, sent, kHeaderRows), 0);
        rowsByPhone[sub.phone] = sent.rows;
    }
    // Without the currency block the page is 422 rows of the drawing shorter:
    // 211 fax lines at standard resolution.
    EXPECT_EQ(rowsByPhone["555-0001"] - rowsByPhone["555-0004"], 211);
    EXPECT_EQ(rowsByPhone["555-0001"], rowsByPhone["555-0005"]);
}

} // namespace
} // namespace nimbra::distribution
