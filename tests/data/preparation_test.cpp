// Table preparation at start-up: creation, upgrade and call log rotation.
#include "data/database.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "data_test_support.h"

#include "common/day_numbers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::data;
using dbftest::TempFolder;

namespace {

std::vector<std::string> withoutTimes(const MemoryLog& log)
{
    std::vector<std::string> texts;
    for (const auto& line : log.lines())
        texts.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
    return texts;
}

const DateTime kNow {2026, 12, 15, 0, 0, 1, 0};

} // namespace

TEST(TablePreparation, FirstStartCreatesTheFourTables)
{
    TempFolder dir;
    Database db(dir.path());
    MemoryLog log;
    PrepareTables(db, 30, log, kNow);
    const std::vector<std::string> expected = {"Создаётся таблица UserList", "Готово", "Создаётся таблица CallList", "Готово",
                                               "Создаётся таблица Curr",     "Готово", "Создаётся таблица Towns",    "Готово"};
    EXPECT_EQ(withoutTimes(log), expected);
    for (const char* t : {"UserList", "CallList", "Curr", "Towns"})
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string(t) + ".dbf"))) << t;
    EXPECT_EQ(db.columns("UserList").size(), 9u);

    MemoryLog second;
    PrepareTables(db, 30, second, kNow);
    EXPECT_TRUE(second.lines().empty());
}

TEST(TablePreparation, LeavesANineColumnTableWithOtherNamesAlone)
{
    TempFolder dir;
    Database db(dir.path());
    db.createTable("UserList", "A int, B int, C int, D int, E int, F int, G int, H int, I int");
    db.execute("insert into UserList(A) values(5)");
    MemoryLog log;
    upgradeSubscriberTable(db, log);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(db.queryValue("select A from UserList").toInt(), 5);
    EXPECT_FALSE(std::filesystem::exists(dir / "UserList_.dbf"));
}

TEST(TablePreparation, RotatesTheCallLogByItsOldestCall)
{
    struct Case {
        int storeDays;
        int oldestDaysBack;    // null: no dated call
        DateTime now;
        bool moved;
    } cases[] = {
        {30, 30, {2026, 12, 15, 0, 0, 1, 0}, true},   // 30 days and a second are more than 30
        {30, 30, {2026, 12, 15, 0, 0, 0, 0}, false},  // exactly 30 days
        {30, 29, {2026, 12, 15, 23, 59, 59, 0}, false},
        {0, 1000, kNow, false},                      // 0 keeps the log for ever
        {30, -1, kNow, false},                       // no CallDate at all
    };
    for (const auto& c : cases) {
        TempFolder dir;
        Database db(dir.path());
        db.createTable("CallList", kCallList.columns);
        db.createTable("CallList_old", "X int");
        const Value date = c.oldestDaysBack < 0 ? Value() : Value(dayNumber(c.now) - c.oldestDaysBack);
        db.execute("insert into CallList(Phone, CallDate, Success) values('1', ?, TRUE)", {date});
        db.execute("insert into CallList(Phone, CallDate, Success) values('2', ?, TRUE)", {dayNumber(c.now)});
        MemoryLog log;
        PrepareTables(db, c.storeDays, log, c.now);
        const std::string what = std::to_string(c.storeDays) + " days, oldest " + std::to_string(c.oldestDaysBack);
        EXPECT_EQ(log.contains("Переименовывается таблица CallList в CallList_old"), c.moved) << what;
        // The whole log is moved aside, replacing the previous old log, and a new one is created.
        EXPECT_EQ(db.columns("CallList_old").size(), c.moved ? 5u : 1u) << what;
        EXPECT_EQ(db.queryValue("select count(*) from CallList").toInt(), c.moved ? 0 : 2) << what;
        EXPECT_EQ(log.contains("Создаётся таблица CallList"), c.moved) << what;
    }
}

TEST(TablePreparation, UpgradeSetsMissingLogicalColumnsTrueAndRestoresAnOldTableItCannotCopy)
{
    struct Case {
        const char* phone;
        bool upgraded;
    } cases[] = {{"12-34-56", true}, {"+7 (495) 123-45-67 доб. 1234, факс 2", false}};
    for (const auto& c : cases) {
        TempFolder dir;
        {
            Database db(dir.path());
            db.createTable("UserList", "UIN int, Phone string(40), UserName string(32)");
            db.execute("insert into UserList values(5, ?, 'Иванов')", {c.phone});
        }
        const std::string original = dbftest::readFile(dir / "UserList.dbf");
        Database db(dir.path());
        MemoryLog log;
        if (c.upgraded) {
            upgradeSubscriberTable(db, log);
            EXPECT_EQ(db.query("select UIN, Phone, UserName, FreeTo, HideTel, WorkDays, Active, Valuta from UserList")
                          .rows.front(),
                      (std::vector<Value> {5, "12-34-56", "Иванов", Value(), 1, Value(), 1, 1}));
            EXPECT_EQ(dbftest::readFile(dir / "UserList_.dbf"), original);
        } else {
            EXPECT_THROW(upgradeSubscriberTable(db, log), DataError);
            db.closeTable("UserList");
            EXPECT_EQ(dbftest::readFile(dir / "UserList.dbf"), original) << "the old table is back as it was";
            EXPECT_FALSE(std::filesystem::exists(dir / "UserList_.dbf"));
        }
    }
}
