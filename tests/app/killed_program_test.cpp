// The real program killed with SIGKILL at random moments of an unattended day
// (/AUTORUN on pages from a loopback server, a faked morning, scripted modems
// on pseudo-terminals: one line, or three) and started again on the same
// program folder each time: after every kill another program
// (python3-dbfread) still reads every table whole, no call log row that was
// there before the kill is gone, no subscriber has two successful calls for
// the day, and the next start calls again although the killed program's modem
// lock files are still there.
//
// The kill moments are random; the seed is printed, and NIMBRA_KILL_SEED=N
// repeats a run.
#include "../data/data_test_support.h"
#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "data/table_preparation.h"
#include "data/table_view.h"
#include "data/tables.h"
#include "peers/scripted_modem.h"
#include "program/temp_home.h"
#include "program_run.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

namespace nimbra::app {
namespace {

using forecast::test::readFixture;
using forecast::test::TestHttpServer;
using testing::ProgramRun;
using program::testing::TempHome;
using program::testing::writeBytes;
namespace fs = std::filesystem;

const char* const kTables[] = {"UserList.dbf", "CallList.dbf", "Curr.dbf", "Towns.dbf", "Report.dbf"};

// Monday 14 December 2026 (the day the fixture pages describe): twenty
// subscribers; six are called ('c'), eight are inactive ('i') and six do not
// work on Mondays ('m').
constexpr char kSubscriberKinds[] = "cimcimcimcimcimcimii";

void writeSubscribers(const fs::path& folder)
{
    const DateTime today{2026, 12, 14, 7, 0, 0};
    data::Database db(folder);
    NullLog log;
    data::PrepareTables(db, 30, log, today);
    data::TableView users(db, data::kSubscriberView.table, data::kSubscriberView.orderBy);
    users.open();
    for (int i = 0; kSubscriberKinds[i]; ++i) {
        data::Record row = users.newRecord();
        char phone[16];
        std::snprintf(phone, sizeof phone, "555-01%02d", i + 1);
        data::setRecordValue(row, "Phone", std::string(phone));
        data::setRecordValue(row, "UserName", "Подписчик " + std::to_string(i + 1));
        data::setRecordValue(row, "Active", kSubscriberKinds[i] != 'i');
        data::setRecordValue(row, "WorkDays", kSubscriberKinds[i] == 'm' ? "67" : "1234567");
        data::setRecordValue(row, "Valuta", i % 2 == 0);
        users.append(row);
    }
}

// What python3-dbfread finds in every table there is; fails the test when a
// table does not read whole.
struct Tables {
    std::vector<std::string> users;
    std::vector<std::string> calls;
};

Tables readTables(const fs::path& folder)
{
    std::string files;
    for (const char* name : kTables)
        if (fs::exists(folder / name))
            files += " '" + (folder / name).string() + "'";
    try {
        dbftest::runPeer("check" + files);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return {dbftest::readWithDbfread(folder / "UserList.dbf").rows,
            dbftest::readWithDbfread(folder / "CallList.dbf").rows};
}

// The call log's rows while the program may be appending to it: a row half
// written at the moment of reading is read again.
std::vector<std::string> callRowsWhileWritten(const fs::path& folder)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return dbftest::readWithDbfread(folder / "CallList.dbf").rows;
        } catch (const std::exception&) {
            if (attempt == 3)
                throw;
        }
    }
}

// The lock files in `folder` with the process ids they name.
std::map<std::string, long> lockFiles(const fs::path& folder)
{
    std::map<std::string, long> locks;
    for (const auto& e : fs::directory_iterator(folder))
        locks[e.path().filename().string()] = std::strtol(program::testing::readBytes(e.path()).c_str(), nullptr, 10);
    return locks;
}

// When to kill: a random time up to `maxDelayMs` after the log line starting
// with `after` (after the start when empty). With `rowsSettled` no call log
// row can come after that line, and the rows are read before the wait.
struct KillMoment {
    std::string after;
    int maxDelayMs;
    bool rowsSettled = false;
};

// The subscribers with more than one successful call on the faked day.
std::vector<std::string> twiceServed(const std::vector<std::string>& calls)
{
    std::map<std::string, int> successes;
    for (const auto& row : calls)
        if (row.find("|2026-12-14|") != std::string::npos && row.find("|True|") != std::string::npos)
            ++successes[row.substr(0, row.find('|'))];
    std::vector<std::string> twice;
    for (const auto& [phone, count] : successes)
        if (count > 1)
            twice.push_back(phone);
    return twice;
}

// A subscriber who joined after the day's calls: the last start has him to call.
void addNewcomer(const fs::path& folder, const std::string& phone)
{
    data::Database db(folder);
    data::TableView users(db, data::kSubscriberView.table, data::kSubscriberView.orderBy);
    users.open();
    data::Record row = users.newRecord();
    data::setRecordValue(row, "Phone", phone);
    data::setRecordValue(row, "UserName", std::string("Новый подписчик"));
    data::setRecordValue(row, "Active", true);
    data::setRecordValue(row, "WorkDays", "1234567");
    data::setRecordValue(row, "Valuta", true);
    users.append(row);
}

void killCampaign(int lineCount)
{
    TempHome home;
    const fs::path folder = home / "nimbra";
    const fs::path locks = home / "locks";
    fs::create_directories(folder);
    fs::create_directories(locks);
    writeSubscribers(folder);

    TestHttpServer server;
    server.route("/towns/26781.htm", {200, "text/html; charset=utf-8",
                                      QByteArray::fromStdString(readFixture("weather_moscow.htm")), {}, -1});
    server.route("/rates", {200, "text/html; charset=utf-8",
                            QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {}, -1});

    // Most calls go through; every sixth dial of a line meets a line without
    // a carrier (a failure, a modem reset and a redial).
    std::vector<std::unique_ptr<peers::ScriptedModem>> modems;
    std::string lineKeys;
    for (int l = 1; l <= lineCount; ++l) {
        modems.push_back(std::make_unique<peers::ScriptedModem>((home / ("modem" + std::to_string(l))).string()));
        peers::ScriptedModem& modem = *modems.back();
        auto& dials = modem.script().replies["ATD"];
        for (int i = 1; i <= 500; ++i)
            dials.push_back(i % 6 == 0 ? "NO CARRIER" : "CONNECT");
        modem.script().xonAfterDataConnect = true;
        modem.start();
        lineKeys += "Line" + std::to_string(l) + "=" + modem.path() + "\r\n";
    }
    const std::string lines = lineCount == 1 ? "ComDevice=" + modems[0]->path() + "\r\n" : std::string();
    writeBytes(folder / "Nimbra.ini",
               utf8ToCp1251("[main]\r\nUrl=" + server.url("/towns/26781.htm").toStdString() + "\r\n" + lines
                            + "TimeOut=3\r\nDialWait=10\r\n" + "[Currency]\r\nUrl="
                            + server.url("/rates").toStdString() + "\r\n"
                            + (lineCount > 1 ? "[Lines]\r\nCount=" + std::to_string(lineCount) + "\r\n" + lineKeys
                                             : std::string())));

    const char* seedText = std::getenv("NIMBRA_KILL_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::printf("kill moments from seed %u (NIMBRA_KILL_SEED=%u repeats them)\n", seed, seed);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    // Anywhere from the start (the tables are opened, the rates stored) to
    // the first call; in the main pass; during a call; where the report is
    // built at the end of the distribution.
    const std::vector<KillMoment> kills = {
        {"", 15000},
        {"Запущена отправка факсов", 8000},
        {"Отправка факса по номеру", 2500},
        {"Отправка факсов завершена", 150, true},
    };

    Tables before = readTables(folder);
    ASSERT_EQ(before.users.size(), 20u);
    std::vector<std::string> subscribers = before.users;
    std::vector<long> killed;           // whose lock files stayed behind
    std::vector<std::string> everyLine; // of every start's standard error
    for (std::size_t cycle = 0; cycle <= kills.size(); ++cycle) {
        SCOPED_TRACE("start " + std::to_string(cycle + 1));
        char clock[32];
        std::snprintf(clock, sizeof clock, "2026-12-14 08:%02d:00", int(cycle) * 5); // each start a little later
        const bool last = cycle == kills.size();
        if (last) {
            // Everyone was served by now: a newcomer is the one to call.
            addNewcomer(folder, "555-0199");
            subscribers = readTables(folder).users;
            before = readTables(folder);
        }
        ProgramRun p;
        ProgramRun::Environment env;
        env.fakeTime = clock;
        env.lockFolder = locks;
        p.start(folder, {"/AUTORUN"}, env);
        ASSERT_TRUE(p.started());
        const long pid = static_cast<long>(p.pid());

        if (last) {
            // The last start calls on a port the killed programs left locked:
            // it takes the lock over, the call ends with its row, and the
            // program closes normally when asked to.
            ASSERT_TRUE(p.waitForLog("Отправка факса по номеру 555-0199", 240000)) << p.errorText();
            EXPECT_TRUE(p.waitUntil(
                [&] {
                    for (const auto& [name, holder] : lockFiles(locks))
                        if (holder == pid)
                            return true;
                    return false;
                },
                30000))
                << "no lock file is this program's";
            EXPECT_TRUE(p.waitUntil(
                [&] {
                    const auto rows = callRowsWhileWritten(folder);
                    return std::any_of(rows.begin() + static_cast<long>(before.calls.size()), rows.end(),
                                       [](const std::string& r) { return r.starts_with("555-0199|2026-12-14|08:2"); });
                },
                120000))
                << p.errorText();
            p.terminate();
            ASSERT_TRUE(p.waitForExit(60000));
            EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.process().exitCode(), 0) << p.errorText();
            for (const auto& [name, holder] : lockFiles(locks))
                EXPECT_NE(holder, pid) << name << " left behind by a program that ended normally";
            const Tables after = readTables(folder);
            ASSERT_GT(after.calls.size(), before.calls.size()) << "no call of the last start was logged";
            EXPECT_TRUE(std::equal(before.calls.begin(), before.calls.end(), after.calls.begin()));
            for (std::size_t i = before.calls.size(); i < after.calls.size(); ++i)
                EXPECT_NE(after.calls[i].find("|2026-12-14|08:2"), std::string::npos) << after.calls[i];
            EXPECT_TRUE(twiceServed(after.calls).empty()) << twiceServed(after.calls).front();
            EXPECT_EQ(after.users, subscribers);
            const std::vector<std::string> lines = p.lines();
            everyLine.insert(everyLine.end(), lines.begin(), lines.end());
            break;
        }

        const KillMoment& kill = kills[cycle];
        if (!kill.after.empty()) {
            ASSERT_TRUE(p.waitForLog(kill.after, 240000)) << p.errorText();
        }
        const int delay = std::uniform_int_distribution<int>(0, kill.maxDelayMs)(random);
        if (kill.rowsSettled)
            before.calls = callRowsWhileWritten(folder);
        QTest::qWait(delay);
        ASSERT_EQ(p.process().state(), QProcess::Running) << p.errorText();
        if (!kill.rowsSettled)
            before.calls = callRowsWhileWritten(folder); // just before the kill
        ASSERT_TRUE(p.killHard());
        const std::vector<std::string> lines = p.lines();
        everyLine.insert(everyLine.end(), lines.begin(), lines.end());
        const std::vector<std::string> log = p.logLines();
        std::printf("start %zu: killed %d ms after %s; %zu call log rows; the last log line: %s\n", cycle + 1, delay,
                    kill.after.empty() ? "the start" : ("\"" + kill.after + "\"").c_str(), before.calls.size(),
                    log.empty() ? "none" : log.back().c_str());

        const Tables after = readTables(folder);
        ASSERT_GE(after.calls.size(), before.calls.size()) << "call log rows lost";
        EXPECT_TRUE(std::equal(before.calls.begin(), before.calls.end(), after.calls.begin()))
            << "call log rows changed";
        EXPECT_TRUE(twiceServed(after.calls).empty()) << twiceServed(after.calls).front();
        EXPECT_EQ(after.users, subscribers);
        before = after;

        for (const auto& [name, holder] : lockFiles(locks))
            if (holder == pid)
                killed.push_back(pid);
        for (auto& modem : modems)
            modem->portDropped(); // as a modem does when DTR drops with the last holder of the port
    }
    // No start found a port taken by a killed program.
    for (const auto& line : everyLine)
        EXPECT_EQ(line.find("занят процессом"), std::string::npos) << line;
    // The kills during the distribution left their lock files behind (the
    // last start went past them).
    EXPECT_FALSE(killed.empty());
}

TEST(KilledProgram, TablesAndCallLogSurviveSigkillAndTheNextStartCallsAgain)
{
    killCampaign(1);
}

TEST(KilledProgram, TheSameWithThreeLines)
{
    killCampaign(3);
}

} // namespace
} // namespace nimbra::app
