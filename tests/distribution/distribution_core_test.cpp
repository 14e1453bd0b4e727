// The distribution's rules without a window: who is eligible, what a finished
// call means, the modem's initialisation and its reset.
#include "data/call_log.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "distribution/call_outcome.h"
#include "distribution/eligibility.h"
#include "distribution/modem_reset.h"
#include "faxsend/com_port.h"
#include "peers/scripted_modem.h"
#include "program/temp_home.h"

#include "common/log_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace nimbra::distribution {
namespace {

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
        data::appendCallRow(calls, "111", true, "", today.addDays(-1));     // success yesterday
        data::appendCallRow(calls, "222", true, "", today);                 // success today
        data::appendCallRow(calls, "333", false, "Called fax number was busy", today); // failure today
        data::appendCallRow(calls, "x' or '1'='1", false, "", today);

        EXPECT_TRUE(NeedsResend(db, "111", today));
        EXPECT_FALSE(NeedsResend(db, "222", today));
        EXPECT_TRUE(NeedsResend(db, "333", today));
        EXPECT_TRUE(NeedsResend(db, "444", today));          // never called
        EXPECT_TRUE(NeedsResend(db, "x' or '1'='1", today)); // a quote is data, not SQL
    }
}

TEST(CallOutcome, TheFourOutcomesAndTheTextCutTo32Characters)
{
    const CallOutcome ok = classifyCall(0);
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.text, "OK");
    EXPECT_TRUE(classifyCall(-6005).cancelled);
    EXPECT_EQ(classifyCall(-6005).text, "Cancel requested");
    EXPECT_TRUE(classifyCall(-8064).busy);
    EXPECT_EQ(classifyCall(-8064).text, "Called fax number was busy");
    EXPECT_TRUE(classifyCall(-8074).noAnswer);
    const CallOutcome other = classifyCall(-8062);
    EXPECT_FALSE(other.success || other.cancelled || other.busy || other.noAnswer);
    // Every text of the table fits the call log's column.
    for (int code = -9000; code <= 0; ++code)
        EXPECT_LE(classifyCall(code).text.size(), kErrorTextLength) << code;
    EXPECT_EQ(classifyCall(-2001).text, "ie_BadId - Specified comport doe"); // a longer text is cut
    EXPECT_EQ(firstCharacters("абвгд", 3), "абв");
    EXPECT_EQ(firstCharacters("ab", 32), "ab");
}

TEST(CallOutcome, ModemInitialisationCarriesP6FromTheFifthAttempt)
{
    EXPECT_EQ(modemInitString(0, false, 120), "ATM2S7=120");
    EXPECT_EQ(modemInitString(3, false, 120), "ATM2S7=120");
    EXPECT_EQ(modemInitString(4, false, 120), "AT*P6M2S7=120");
    EXPECT_EQ(modemInitString(5, true, 60), "AT*P6M0S7=60");
}

TEST(ModemReset, EscapeThenAtzAndTheModemSaysOk)
{
    peers::ScriptedModem modem;
    modem.start();
    fax::ComPort port;
    port.SetComDevice(modem.path());
    port.SetOpen(true);
    MemoryLog log;
    EXPECT_TRUE(ModemReset(port, log));
    int atz = 0;
    for (const auto& command : modem.commands())
        atz += command == "ATZ";
    EXPECT_EQ(atz, 1);
    EXPECT_NE(modem.strayText().find("+++"), std::string::npos);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ModemReset, APortThatCannotBeUsedIsLoggedAndTheDistributionGoesOn)
{
    fax::ComPort port;
    port.SetComDevice("/nonexistent/modem");
    MemoryLog log;
    EXPECT_FALSE(ModemReset(port, log));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Сброс модема не выполнен"), std::string::npos);
}

} // namespace
} // namespace nimbra::distribution
