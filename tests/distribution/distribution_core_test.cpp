// The distribution's rules without a window: who is eligible, the call queue
// of a pass, which phones may be dialled, which lines a distribution uses,
// what a finished call means, the modem's initialisation and its reset.
#include "data/call_log.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "distribution/call_outcome.h"
#include "distribution/call_queue.h"
#include "distribution/eligibility.h"
#include "distribution/line_list.h"
#include "distribution/modem_reset.h"
#include "program/settings.h"
#include "faxsend/com_port.h"
#include "peers/scripted_modem.h"
#include "program/temp_home.h"

#include "common/log_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nimbra::distribution {
namespace {

// Each case is checked as a digit anywhere in workDays: order and separators do not matter
// ("54321" and "7,6"), and an empty string works on no day.
TEST(Eligibility, TheWeekdayDigitAnywhereInWorkDays)
{
    const struct {
        const char* workDays;
        int day;
        bool works;
    } cases[] = {
        {"12345", 3, true}, {"67", 3, false}, {"1234567", 3, true}, {"1234567", 7, true},
        {"", 1, false},     {"7,6", 6, true}, {"54321", 1, true},   {"12345", 6, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worksOnDay(c.workDays, c.day), c.works) << c.workDays << " day " << c.day;
}

TEST(Eligibility, NeedsResendUntilASuccessfulCallToday)
{
    const program::testing::TempHome dir;
    {
        const DateTime today{2026, 12, 16, 9, 0, 0};
        data::Database db(dir.path());
        NullLog log;
        data::PrepareTables(db, 30, log, today);
        data::TableView calls(db, data::kCallLogView.table, data::kCallLogView.orderBy);
        calls.open();
        // Only a success dated today counts, so 111's success yesterday still leaves it needing a
        // resend.
        data::appendCallRow(calls, "111", true, "", today.addDays(-1));     // success yesterday
        data::appendCallRow(calls, "222", true, "", today);                 // success today
        data::appendCallRow(calls, "333", false, "Called fax number was busy", today); // failure today
        data::appendCallRow(calls, "x' or '1'='1", false, "", today);

        // Expected results: a success row dated today (222) is the only case that gives false;
        // yesterday's success, today's failure and no row at all (444) all give true.
        EXPECT_TRUE(NeedsResend(db, "111", today));
        EXPECT_FALSE(NeedsResend(db, "222", today));
        EXPECT_TRUE(NeedsResend(db, "333", today));
        EXPECT_TRUE(NeedsResend(db, "444", today));          // never called
        EXPECT_TRUE(NeedsResend(db, "x' or '1'='1", today)); // a quote is data, not SQL
    }
}

TEST(CallOutcome, TheFourOutcomesAndTheTextCutTo32Characters)
{
    // classifyCall turns a call's result code into flags and a log text; 0 is the only success
    // here.
    const CallOutcome ok = classifyCall(0);
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.text, "OK");
    EXPECT_TRUE(classifyCall(-6005).cancelled);
    EXPECT_EQ(classifyCall(-6005).text, "Cancel requested");
    EXPECT_TRUE(classifyCall(-8064).busy);
    EXPECT_EQ(classifyCall(-8064).text, "Called fax number was busy");
    EXPECT_TRUE(classifyCall(-8074).noAnswer);
    const CallOutcome other = classifyCall(-8062);
    // -8062 sets no flag at all, so it counts as an ordinary failed attempt.
    EXPECT_FALSE(other.success || other.cancelled || other.busy || other.noAnswer || other.lineFailure);
    // A line that cannot carry calls is not the subscriber's failure; a far
    // end that refuses the call or hangs up is.
    for (const int code : {-160, -161, -8082, -8083, -8087})
        EXPECT_TRUE(classifyCall(code).lineFailure) << code;
    for (const int code : {0, -6005, -8064, -8074, -8080, -8081, -8084, -8085, -8086})
        EXPECT_FALSE(classifyCall(code).lineFailure) << code;
    // Every text of the table fits the call log's column.
    for (int code = -9000; code <= 0; ++code)
        EXPECT_LE(classifyCall(code).text.size(), kErrorTextLength) << code;
    // The text is cut at kErrorTextLength, 32 characters here, so the message stops partway
    // through its last word.
    EXPECT_EQ(classifyCall(-2001).text, "ie_BadId - Specified comport doe"); // a longer text is cut
    // firstCharacters counts characters, not bytes: three Cyrillic letters come back whole, none
    // split in half.
    EXPECT_EQ(firstCharacters("абвгд", 3), "абв");
    EXPECT_EQ(firstCharacters("ab", 32), "ab");
}

TEST(CallOutcome, ModemInitialisationCarriesP6FromTheFifthAttempt)
{
    // Arguments are the attempt index, a flag and the S7 value; indices 0 to 3 give the plain
    // string, and index 4, the fifth attempt, is the first to carry "*P6" after "AT".
    EXPECT_EQ(modemInitString(0, false, 120), "ATM2S7=120");
    EXPECT_EQ(modemInitString(3, false, 120), "ATM2S7=120");
    EXPECT_EQ(modemInitString(4, false, 120), "AT*P6M2S7=120");
    // The flag set to true turns M2 into M0, and 60 appears as S7=60.
    EXPECT_EQ(modemInitString(5, true, 60), "AT*P6M0S7=60");
}

// Runs a reset to its end as a line's timer would, sleeping between the steps.
bool runReset(fax::ComPort& port, LogSink& log)
{
    ModemReset reset(port, log);
    // step returns how long to wait before the next step, or nothing once the reset is over; the
    // loop sleeps for that time and calls step again.
    for (auto wait = reset.step(); wait; wait = reset.step())
        std::this_thread::sleep_for(*wait);
    // answered reports whether the modem replied OK to the reset.
    return reset.answered();
}

TEST(ModemReset, EscapeThenAtzAndTheModemSaysOk)
{
    peers::ScriptedModem modem;
    // The scripted modem must be started before the port is pointed at its path and opened.
    modem.start();
    fax::ComPort port;
    port.SetComDevice(modem.path());
    port.SetOpen(true);
    MemoryLog log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runReset(port, log));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000)); // the quiet second
    // Exactly one "ATZ" is expected among the commands the modem received.
    int atz = 0;
    for (const auto& command : modem.commands())
        atz += command == "ATZ";
    EXPECT_EQ(atz, 1);
    // The "+++" escape is looked for in the modem's stray text rather than in its list of
    // commands.
    EXPECT_NE(modem.strayText().find("+++"), std::string::npos);
    // A reset that succeeds writes nothing to the log.
    EXPECT_TRUE(log.lines().empty());
}

TEST(ModemReset, APortThatCannotBeUsedIsLoggedAndTheDistributionGoesOn)
{
    fax::ComPort port;
    // The port is never opened and the device does not exist, so the reset fails and logs exactly
    // one line.
    port.SetComDevice("/nonexistent/modem");
    MemoryLog log;
    EXPECT_FALSE(runReset(port, log));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Сброс модема не выполнен"), std::string::npos);
}

TEST(LineList, TheLinesSectionOrTheOneLineOfTheModemPort)
{
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int comPort;
        const char* comDevice;
        std::vector<std::string> expected;
        size_t logLines;
    } cases[] = {
        {"none: COM 3", {}, 3, "", {"/dev/ttyS2"}, 0},
        {"none: the device", {}, 3, "/dev/ttyACM0", {"/dev/ttyACM0"}, 0},
        {"blank entries only", {"", "  "}, 1, "/dev/ttyUSB0", {"/dev/ttyUSB0"}, 0},
        {"three", {"/dev/ttyACM0", " /dev/ttyACM1 ", "", "/dev/ttyACM2"}, 1, "/dev/x", {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2"}, 0},
        {"named twice", {"/dev/a", "/dev/b", "/dev/a"}, 1, "", {"/dev/a", "/dev/b"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program::Settings s;
        s.lines.Line = c.lines;
        s.main.ComPort = c.comPort;
        s.main.ComDevice = c.comDevice;
        MemoryLog log;
        EXPECT_EQ(lineSettings(s, log), c.expected);
        EXPECT_EQ(log.lines().size(), c.logLines);
    }
    program::Settings many;
    // Two entries beyond kMaxLines are cut off, one log line for each.
    for (size_t i = 0; i < kMaxLines + 2; ++i)
        many.lines.Line.push_back("/dev/line" + std::to_string(i));
    MemoryLog log;
    EXPECT_EQ(lineSettings(many, log).size(), kMaxLines);
    EXPECT_EQ(log.lines().size(), 2u);
}

// ---------------------------------------------------------------- call queue

Subscriber sub(const std::string& phone)
{
    Subscriber s;
    s.phone = phone;
    s.active = true;
    return s;
}

// Walks the queue as the distribution does, every subscriber eligible.
std::optional<size_t> take(CallQueue& queue, CallQueue::Clock::time_point now)
{
    // A retry that is already due is taken before any new subscriber is looked at.
    if (const auto due = queue.takeDue(now))
        return due;
    // A subscriber made due may still not be taken, for example when its number is already in a
    // call on another line, so the loop moves on to the next unseen one.
    while (const auto unseen = queue.nextUnseen()) {
        queue.makeDue(*unseen);
        if (const auto due = queue.takeDue(now))
            return due;
    }
    return std::nullopt;
}

TEST(CallQueue, ARetryComesBeforeTheNextSubscriberAndABusyNumberWaitsForItsTime)
{
    const auto t0 = CallQueue::Clock::now();
    CallQueue queue({sub("111"), sub("222"), sub("333")});
    EXPECT_EQ(take(queue, t0), 0u);
    EXPECT_EQ(take(queue, t0), 1u); // a second line takes the next one
    // Releasing with the current time makes 111 due at once, ahead of the unseen 333.
    queue.release(0, t0);           // 111 failed: called again at once
    EXPECT_EQ(take(queue, t0), 0u); // before 333
    // Releasing with t0+10s keeps 111 waiting, so 333 is taken now and nothing is due at t0+9s.
    queue.release(0, t0 + std::chrono::seconds(10)); // 111 busy: not before ten seconds
    EXPECT_EQ(take(queue, t0), 2u);
    EXPECT_FALSE(take(queue, t0 + std::chrono::seconds(9)));
    // nextWakeUp gives the earliest time a waiting entry becomes due, here t0+10s.
    EXPECT_EQ(queue.nextWakeUp(t0), t0 + std::chrono::seconds(10));
    EXPECT_EQ(queue.waiting(t0), std::vector<size_t>{0});
    EXPECT_EQ(take(queue, t0 + std::chrono::seconds(10)), 0u);
    // Once 111 has been taken again, nothing is waiting, so there is no wake-up time.
    EXPECT_FALSE(queue.nextWakeUp(t0));
    for (size_t i : {0u, 1u, 2u}) {
        EXPECT_FALSE(queue.finished());
        queue.finish(i);
    }
    EXPECT_TRUE(queue.finished());
    EXPECT_EQ(queue.doneCount(), 3u);
    EXPECT_FALSE(take(queue, t0));
}

TEST(CallQueue, ANumberIsNeverOnTwoLinesAtOnce)
{
    // The same number twice in the table, written two ways.
    const auto t0 = CallQueue::Clock::now();
    // numberKey keeps only the digits, so the first two rows share the key 5550001.
    CallQueue queue({sub("555-0001"), sub("5550001"), sub("555-0002")});
    EXPECT_EQ(take(queue, t0), 0u);
    EXPECT_EQ(take(queue, t0), 2u); // 5550001 is being called: the next number
    EXPECT_FALSE(take(queue, t0));
    queue.finish(0);
    EXPECT_EQ(take(queue, t0), 1u); // now it may go
    EXPECT_EQ(CallQueue::numberKey("+7 (495) 555-00-00"), "74955550000");
    // A phone with no digits keeps its text as its key.
    EXPECT_EQ(CallQueue::numberKey("abc"), "abc");
}

TEST(CallQueue, ThePassedOverAreDoneAndAnEmptyQueueIsFinished)
{
    EXPECT_TRUE(CallQueue().finished());
    CallQueue queue({sub("1"), sub("2")});
    const auto first = queue.nextUnseen();
    ASSERT_EQ(first, 0u);
    queue.finish(*first);
    // A second finish for the same index is not counted again, so doneCount stays at 1.
    queue.finish(*first); // once only
    EXPECT_EQ(queue.doneCount(), 1u);
    EXPECT_EQ(queue.nextUnseen(), 1u);
    // nextUnseen hands out each index once; after index 1 it returns nothing.
    EXPECT_FALSE(queue.nextUnseen());
}

} // namespace
} // namespace nimbra::distribution
