// Subscriber numbering, new-row values, the logical-cell toggle and the searches.
#include "data/call_log.h"
#include "data/table_editing.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "data_test_support.h"

#include "common/day_numbers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::data;
using dbftest::TempFolder;

namespace {

// Members are built in declaration order, so the fixed clock is in force before the Database opens
// and before the constructor body prepares the tables. Destruction runs in reverse, closing the
// Database before the temporary folder goes.
struct Folder {
    TempFolder dir;
    FixedClock clock {DateTime {2026, 12, 9, 10, 0, 0, 0}};
    ScopedClock useClock {clock};
    Database db {dir.path()};
    Folder()
    {
        NullLog log;
        PrepareTables(db, 30, log);
    }
};

// Reads one column for every row of the view, in view order, as text.
std::vector<std::string> column(const TableView& view, const char* name)
{
    std::vector<std::string> values;
    for (int r = 0; r < view.rowCount(); ++r)
        values.push_back(view.at(r, name).toText());
    return values;
}

} // namespace

TEST(SubscriberEditing, NumbersRowsAfterTheHighestStoredNumber)
{
    Folder f;
    TableView users(f.db, kSubscriberView.table, kSubscriberView.orderBy);
    useSubscriberRules(users);
    users.open();
    // Appends a subscriber with only a phone and returns what append returns. That value is used
    // below as the row handed to remove.
    auto add = [&](const char* phone) {
        Record row = users.newRecord();
        setRecordValue(row, "PHONE", phone);
        return users.append(row);
    };
    add("1");
    add("2");
    const int third = add("3");
    EXPECT_EQ(column(users, "UIN"), (std::vector<std::string> {"1", "2", "3"}));
    // Removing the highest-numbered row frees its number. The next row gets 3 again, one past the
    // highest number still stored.
    users.remove(third);
    add("4");
    EXPECT_EQ(users.at(users.rowCount() - 1, "UIN").toInt(), 3);
    // A typed number is kept; an edited row without a number gets one.
    Record typed = users.newRecord();
    // A typed UIN of 50 is kept. Clearing the first row's UIN then gives it 51, one past the new
    // highest.
    setRecordValue(typed, "UIN", 50);
    users.append(typed);
    users.update(0, {{"UIN", Value()}});
    EXPECT_EQ(users.at(0, "UIN").toInt(), 51);
}

TEST(SubscriberEditing, NewRowsStartWithTheirValuesAndKeepTypedOnes)
{
    Folder f;
    TableView users(f.db, kSubscriberView.table, kSubscriberView.orderBy);
    useSubscriberRules(users);
    users.open();
    Record row = users.newRecord();
    // With the clock on 2026-12-09, a fresh record's USERNAME starts as =9.
    EXPECT_EQ(recordValue(row, "USERNAME"), Value("=9"));
    // Field names are matched without regard to case.
    setRecordValue(row, "UserName", "Сидоров");
    setRecordValue(row, "Phone", "12-34-56");
    users.append(row);
    const auto stored = users.rowRecord(0);
    EXPECT_EQ(recordValue(stored, "USERNAME"), Value("Сидоров"));
    // The stored row shows the defaults. FREETO is 2026-12-24, fifteen days after the clock's
    // date. HIDETEL is 0, ACTIVE and VALUTA are 1, WORKDAYS is 12345, and TOWNNAME stays null.
    EXPECT_EQ(recordValue(stored, "FREETO"), Value(dayNumber(2026, 12, 24)));
    EXPECT_EQ(recordValue(stored, "HIDETEL"), Value(0));
    EXPECT_EQ(recordValue(stored, "WORKDAYS"), Value("12345"));
    EXPECT_EQ(recordValue(stored, "ACTIVE"), Value(1));
    EXPECT_EQ(recordValue(stored, "VALUTA"), Value(1));
    EXPECT_TRUE(recordValue(stored, "TOWNNAME").isNull());

    TableView towns(f.db, kTownsView.table, kTownsView.orderBy);
    towns.open();
    Record town = towns.newRecord();
    // A new town takes the given URL and is not the default town.
    applyNewTownDefaults(town, "http://forecast/towns/26781.htm");
    towns.append(town);
    EXPECT_EQ(towns.at(0, "URL"), Value("http://forecast/towns/26781.htm"));
    // The lower-case name default still finds the DEFAULT column.
    EXPECT_EQ(towns.at(0, "default"), Value(0));
}

TEST(SubscriberEditing, DoubleClickFlipsOnlyTrueFalseCells)
{
    Folder f;
    TableView users(f.db, kSubscriberView.table, kSubscriberView.orderBy);
    useSubscriberRules(users);
    users.open();
    // With no rows there is nothing to flip, so false is returned.
    EXPECT_FALSE(ToggleLogicalCell(users, "HIDETEL")); // empty grid
    Record row = users.newRecord();
    setRecordValue(row, "PHONE", "12-34-56");
    setRecordValue(row, "HIDETEL", true);
    users.append(row);
    // Each toggle flips the current row's logical value and writes it to the file straight away,
    // true to 0 and back to 1.
    EXPECT_TRUE(ToggleLogicalCell(users, "HideTel"));
    EXPECT_EQ(f.db.queryValue("select HideTel from UserList").toInt(), 0);
    EXPECT_TRUE(ToggleLogicalCell(users, "HIDETEL"));
    EXPECT_EQ(f.db.queryValue("select HideTel from UserList").toInt(), 1);
    // A text column is refused and left as it was.
    EXPECT_FALSE(ToggleLogicalCell(users, "PHONE"));
    EXPECT_EQ(users.value("PHONE"), Value("12-34-56"));
}

TEST(Search, FiltersSubscribersAndCallsByBoundText)
{
    Folder f;
    TableView users(f.db, kSubscriberView.table, kSubscriberView.orderBy);
    TableView calls(f.db, kCallLogView.table, kCallLogView.orderBy);
    users.open();
    calls.open();
    for (const auto& [phone, name] : std::vector<std::pair<const char*, const char*>> {
             {"44-12-00", "Иванов"}, {"55-00-00", "Склад 12"}, {"66-00-00", "O'Brien"}, {"77-00-00", "100% хлеб"}}) {
        // Each subscriber also gets one successful call, so both searches look at the same phones.
        users.append({{"PHONE", phone}, {"USERNAME", name}});
        appendCallRow(calls, phone, true, "");
    }
    // Each case gives the search text and the phones each search must leave, in order. The
    // subscriber search matches names as well as phones: 12 finds one by phone and one by name,
    // while the call search finds only the phone.
    struct Case {
        const char* text;
        std::vector<std::string> phones;
        std::vector<std::string> calls;
    } cases[] = {
        {"12", {"44-12-00", "55-00-00"}, {"44-12-00"}},
        {"O'Brien", {"66-00-00"}, {}},
        {"'", {"66-00-00"}, {}},
        {"' or 1=1 --", {}, {}},
        {"%", {"77-00-00"}, {}},
        {"ИВАН", {"44-12-00"}, {}},
        {"o'b", {"66-00-00"}, {}},
        {"", {"44-12-00", "55-00-00", "66-00-00", "77-00-00"}, {"44-12-00", "55-00-00", "66-00-00", "77-00-00"}},
    };
    // The quote, the percent sign and the injection text are matched literally, as bound text.
    // ИВАН and o'b show that letter case is ignored for both Cyrillic and Latin.
    for (const auto& c : cases) {
        SearchSubscribers(users, c.text);
        SearchCallLog(calls, c.text);
        EXPECT_EQ(column(users, "PHONE"), c.phones) << c.text;
        EXPECT_EQ(column(calls, "PHONE"), c.calls) << c.text;
        // After a search, the call cursor is on the first match, or at -1 when nothing matched.
        EXPECT_EQ(calls.position(), c.calls.empty() ? -1 : 0);
    }
}

TEST(Views, AppendedRowsStayAtTheEndAndTheCursorWalksInOrder)
{
    Folder f;
    TableView users(f.db, kSubscriberView.table, kSubscriberView.orderBy);
    users.open();
    // Rows appended to an open view stay at its end in the order they were added. Reopening reads
    // them in the view's order, here 1, 2, 3.
    for (const char* phone : {"3", "1", "2"})
        users.append({{"PHONE", phone}});
    EXPECT_EQ(column(users, "PHONE"), (std::vector<std::string> {"3", "1", "2"}));
    users.open();
    std::vector<std::string> walked;
    for (users.first(); !users.eof(); users.next())
        walked.push_back(users.value("phone").toText());
    EXPECT_EQ(walked, (std::vector<std::string> {"1", "2", "3"}));
    // Once eof is reached, the position stays on the last row, 2, not one past it.
    EXPECT_EQ(users.position(), 2);
}

TEST(Views, ALongViewReadsItsRowsWhenAskedAndKeepsOnlyAFew)
{
    Folder f;
    // More calls than the view keeps, partly out of time order; the
    // (CallDate, CallTime) keys are all different, so the order is known.
    constexpr int kCalls = TableView::kBlockRows * TableView::kKeptBlocks + 300;
    f.db.execute("begin");
    for (int i = 0; i < kCalls; ++i) {
        char time[16];
        // Time grows by one second per row, so every (CallDate, CallTime) key differs.
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
        f.db.execute("insert into CallList values(?,?,?,?,?)",
                     {"p" + std::to_string(i), 46000 + (i % 7 == 3 ? 40 : i / 1000), time, 1, ""});
    }
    f.db.execute("commit");
    // The plain SQL order is the reference for the view's order.
    const QueryResult expected = f.db.query("select Phone from CallList order by CallDate, CallTime");

    TableView calls(f.db, kCallLogView.table, kCallLogView.orderBy);
    calls.open();
    ASSERT_EQ(calls.rowCount(), kCalls);
    // Opening reads no blocks. Rows are loaded only when they are asked for.
    EXPECT_EQ(calls.keptBlocks(), 0);
    int r = 0;
    for (calls.first(); !calls.eof(); calls.next(), ++r)
        ASSERT_EQ(calls.value("PHONE"), expected.rows[size_t(r)][0]) << r;
    EXPECT_EQ(r, kCalls);
    // After the full walk, the view keeps exactly kKeptBlocks blocks, not all of them.
    EXPECT_EQ(calls.keptBlocks(), TableView::kKeptBlocks);

    // Appended at the end, also when the last block is kept; changed and
    // removed rows read back as stored.
    calls.last();
    // The new row goes after the last one, at position kCalls, even though the last block is
    // already in memory.
    appendCallRow(calls, "new", false, "busy", f.clock.now());
    EXPECT_EQ(calls.position(), kCalls);
    EXPECT_EQ(calls.at(kCalls, "PHONE").toText(), "new");
    calls.update(5, {{"ERRMSG", "changed"}});
    EXPECT_EQ(calls.at(5, "ERRMSG").toText(), "changed");
    // Removing row 0 shifts every row up by one. Old row 1 is now first, and the appended row
    // moves to kCalls - 1.
    calls.remove(0);
    EXPECT_EQ(calls.at(0, "PHONE"), expected.rows[1][0]);
    EXPECT_EQ(calls.at(kCalls - 1, "PHONE").toText(), "new");
    EXPECT_LE(calls.keptBlocks(), TableView::kKeptBlocks);

    // A row deleted by a statement elsewhere, read afterwards, is empty.
    TableView fresh(f.db, kCallLogView.table, kCallLogView.orderBy);
    fresh.open();
    EXPECT_EQ(fresh.at(0, "PHONE"), expected.rows[1][0]);
    // fresh was opened after row 0 was removed, so its position k holds expected row k + 1.
    // Deleting expected row 1001 therefore removes fresh's position 1000.
    f.db.execute("delete from CallList where Phone = ?", {expected.rows[1001][0]});
    // The view still counts the row deleted elsewhere. Reading it gives null, and the following
    // rows keep their positions.
    EXPECT_TRUE(fresh.at(1000, "PHONE").isNull());
    EXPECT_EQ(fresh.at(1001, "PHONE"), expected.rows[1002][0]);
}
