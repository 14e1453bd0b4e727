// The daily report: built tables, skipped rows and the text file.
#include "data/call_log.h"
#include "data/daily_report.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "data_test_support.h"

#include "common/cp1251.h"
#include "common/day_numbers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::data;
using dbftest::TempFolder;

namespace {

const DateTime kToday {2026, 12, 15, 9, 5, 7, 0};

struct Folder {
    TempFolder dir;
    FixedClock clock {kToday};
    ScopedClock useClock {clock};
    Database db {dir.path()};
    TableView users {db, kSubscriberView.table, kSubscriberView.orderBy};
    TableView calls {db, kCallLogView.table, kCallLogView.orderBy};
    TableView report {db, kReportView.table, kReportView.orderBy};
    MemoryLog log;
    Folder()
    {
        PrepareTables(db, 30, log);
        users.open();
        calls.open();
    }
    void call(const char* phone, int daysBack, bool success, const char* error = "")
    {
        appendCallRow(calls, phone, success, error, kToday.addDays(-daysBack));
    }
    std::vector<std::string> build()
    {
        BuildReport(db, log);
        report.open();
        return reportLines(report);
    }
};

} // namespace

TEST(DailyReport, WithoutCallsTodayHasTitleEmptyLineAndHeading)
{
    Folder f;
    f.call("1", 1, true);
    const auto lines = f.build();
    const std::vector<std::string> expected = {
        "Отчет об отправке факсов 15.12.2026 9:05:07", "",
        "CALLDATE | CALLTIME | PHONE | SUCCESS | ERRMSG | USERNAME | PREVOK | "};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(f.log.contains("Создание отчёта"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "PrevOk.dbf"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "Rep1.dbf"));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "Report.dbf"));

    const auto file = writeReportFile(f.dir.path(), lines, f.log);
    EXPECT_EQ(file.filename().string(), "15-12-2026 09-05 Report.txt");
    EXPECT_TRUE(f.log.contains("Сохраняется отчёт в 15-12-2026 09-05 Report.txt"));
    EXPECT_EQ(dbftest::readFile(file), utf8ToCp1251(expected[0]) + "\r\n\r\n" + expected[2] + "\r\n");
}

TEST(DailyReport, ListsTodaysCallsWithNameAndLastEarlierSuccess)
{
    Folder f;
    f.users.append({{"PHONE", "11-11-11"}, {"USERNAME", "Иванов"}, {"ACTIVE", true}});
    f.users.append({{"PHONE", "22-22-22"}, {"USERNAME", "Петров"}, {"ACTIVE", false}});
    f.users.append({{"PHONE", "33-33-33"}, {"USERNAME", "Сидоров"}, {"ACTIVE", true}});
    f.call("11-11-11", 5, true);
    f.call("11-11-11", 2, true);
    f.call("11-11-11", 1, false, "Called fax number was busy");
    f.call("11-11-11", 0, true);
    f.call("99-99-99", 0, false, "Remote fax did not answer"); // no subscriber
    f.users.first();
    f.users.next();
    LogSkippedCall(f.calls, f.users, "inactive");
    f.users.next();
    LogSkippedCall(f.calls, f.users);
    const auto lines = f.build();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "CALLDATE   | CALLTIME | PHONE    | SUCCESS | ERRMSG                    | USERNAME | PREVOK     | ");
    EXPECT_EQ(lines[3], "15.12.2026 | 09:05:07 | 11-11-11 | True    |                           | Иванов   | 13.12.2026 | ");
    EXPECT_EQ(lines[4], "15.12.2026 | 09:05:07 | 22-22-22 | False   | skipped (inactive)        | Петров   |            | ");
    EXPECT_EQ(lines[5], "15.12.2026 | 09:05:07 | 33-33-33 | False   | skipped                   | Сидоров  |            | ");
    EXPECT_EQ(lines[6], "15.12.2026 | 09:05:07 | 99-99-99 | False   | Remote fax did not answer |          |            | ");
    EXPECT_EQ(latestSuccessfulCall(f.db, "11-11-11"), dayNumber(kToday));
    EXPECT_EQ(latestSuccessfulCall(f.db, "22-22-22"), std::nullopt);
}
