// The data engine: dBASE files behind SQLite through the dbf module.
#include "data/database.h"
#include "data/dbf_table.h"
#include "data_test_support.h"

#include "common/clock.h"
#include "common/day_numbers.h"

#include <gtest/gtest.h>

#include <random>

using namespace nimbra;
using namespace nimbra::data;
using dbftest::TempFolder;

namespace {

// Renders a result as one row per line, with cells joined by | and nulls shown as <null>, so whole
// results can be compared as strings.
std::string rowsText(const QueryResult& r)
{
    std::string s;
    for (const auto& row : r.rows) {
        for (size_t i = 0; i < row.size(); ++i)
            s += (i ? "|" : "") + (row[i].isNull() ? std::string("<null>") : row[i].toText());
        s += "\n";
    }
    return s;
}

} // namespace

TEST(FieldTypes, ColumnListsOfTheTables)
{
    // Each type name maps to a dBASE field. int is 11 wide. date and DateTime are both 8-wide
    // dates. bit is a 1-wide logical. money is 20 wide with 4 decimals, and numeric keeps its
    // precision and scale. Names are upper-cased and the quotes are dropped.
    const auto fields = parseColumnList("UIN int,Phone string(32), FreeTo date, Stamp DateTime, Active bit, Curr money, "
                                        "Price numeric(10,2), \"Default\" Bit");
    ASSERT_EQ(fields.size(), 8u);
    const std::vector<FieldDef> expected = {
        {"UIN", FieldType::Integer, 11, 0}, {"PHONE", FieldType::Text, 32, 0},    {"FREETO", FieldType::Date, 8, 0},
        {"STAMP", FieldType::Date, 8, 0},   {"ACTIVE", FieldType::Logical, 1, 0}, {"CURR", FieldType::Number, 20, 4},
        {"PRICE", FieldType::Number, 10, 2}, {"DEFAULT", FieldType::Logical, 1, 0}};
    EXPECT_EQ(fields, expected);
    // Each of these is refused: a string with no length, a string of length zero, an unknown type,
    // a name too long for a field, the same name twice in different case, and an empty list.
    for (const char* bad : {"Phone string", "Phone string(0)", "Phone blob", "Averyveryverylongname int", "A int, a bit", ""})
        EXPECT_THROW(parseColumnList(bad), std::invalid_argument) << bad;
}

TEST(Engine, StoresAndConvertsEveryColumnType)
{
    TempFolder dir;
    FixedClock clock({2026, 12, 15, 9, 30, 0, 0});
    ScopedClock use(clock);
    Database db(dir.path());
    db.createTable("T", "N int, S string(8), D date, B bit, M money");
    // Values handed over as text are converted like typed values.
    db.execute("insert into T values(?,?,?,?,?)", {"42", "Ёлка", "2026-12-15", "True", "92,1234"});
    // Dates written as dd.mm.yyyy text, a lower-case false and a double are accepted as well.
    db.execute("insert into T values(?,?,?,?,?)", {7, "abc", "31.12.2026", "false", 1.5});
    // A day number can be passed directly as an integer, and a null leaves its column null.
    db.execute("insert into T values(?,?,?,?,?)", {Value(), Value(), dayNumber(2026, 1, 2), 1, "-3,5"});
    // An empty string is stored as null, like every column left out of the insert.
    db.execute("insert into T(S) values('')");
    // Dates come back as the day numbers produced by dayNumber.
    EXPECT_EQ(rowsText(db.query("select * from T")),
              "42|Ёлка|" + std::to_string(dayNumber(2026, 12, 15)) + "|1|92.1234\n"
              "7|abc|" + std::to_string(dayNumber(2026, 12, 31)) + "|0|1.5\n"
              "<null>|<null>|" + std::to_string(dayNumber(2026, 1, 2)) + "|1|-3.5\n"
              "<null>|<null>|<null>|<null>|<null>\n");
    // Column names are upper case and found without regard to case; len() counts characters.
    EXPECT_EQ(db.columns("t")[1].name, "S");
    // len counts the four letters of Ёлка, not its eight UTF-8 bytes.
    EXPECT_EQ(db.queryValue("select len(s) from t where n = 42").toInt(), 4);
    // execute returns the number of changed rows. Only the row with N 42 has N > 10, since a null
    // N fails the comparison.
    EXPECT_EQ(db.execute("update T set B = FALSE where N > ?", {10}), 1);
    // After the update, only the row with a null N and B set to 1 is still true.
    EXPECT_EQ(db.queryValue("select count(*) from T where B = True").toInt(), 1);
}

TEST(Engine, RefusesValuesThatDoNotFitAndWritesNothing)
{
    TempFolder dir;
    Database db(dir.path());
    db.createTable("T", "N int, S string(4), D date, B bit, M money");
    // The file's bytes before the failing inserts, kept to show that nothing was written.
    const std::string before = dbftest::readFile(dir / "T.dbf");
    // Each row holds one bad value. The error must name the field and the file. The five-letter
    // string overflows the four-character S, and the twelve-digit integer overflows N.
    struct Case {
        Params values;
        const char* says;
    } cases[] = {
        {{"12a", "", Value(), Value(), Value()}, "N не является числом"},
        {{Value(), "ЁЁЁЁЁ", Value(), Value(), Value()}, "не помещается в поле S"},
        {{Value(), Value(), "2026-02-30", Value(), Value()}, "D не является датой"},
        {{Value(), Value(), Value(), "maybe", Value()}, "B не является логическим"},
        {{123456789012LL, Value(), Value(), Value(), Value()}, "не помещается в поле N"},
    };
    for (const auto& c : cases) {
        try {
            db.execute("insert into T values(?,?,?,?,?)", c.values);
            ADD_FAILURE() << "accepted " << c.says;
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("T.dbf"), std::string::npos) << e.what();
        }
    }
    // The table is closed, so the file is compared as the engine leaves it.
    db.closeTable("T");
    EXPECT_EQ(dbftest::readFile(dir / "T.dbf"), before);
}

TEST(Engine, FindsTablesByFileNameWithoutRegardToCase)
{
    TempFolder dir;
    {
        Database db(dir.path());
        db.createTable("Old", "A int");
        db.execute("insert into Old values(1)");
    }
    // The table is renamed with a different case and a trailing underscore. The quoted file name
    // in the query still finds it.
    std::filesystem::rename(dir / "Old.dbf", dir / "USERLIST_.DBF");
    Database db(dir.path());
    EXPECT_EQ(db.queryValue("select A from \"UserList_.dbf\"").toInt(), 1);
    EXPECT_THROW(db.query("select * from Missing"), DataError);
    // A name that leads out of the folder is refused, just like a table that does not exist.
    EXPECT_THROW(db.query("select * from \"../x.dbf\""), DataError);
}

// The same rows in dBASE tables and in native SQLite tables give the same
// answers to lookups and joins, also after changes that move rows between
// index keys.
TEST(Engine, AnswersLikeNativeTablesThroughUpdatesAndDeletes)
{
    TempFolder dir;
    Database db(dir.path());
    db.createTable("Calls", "Phone string(32), CallDate date, Success bit");
    db.createTable("Users", "Phone string(32), Name string(32)");
    // Native tables in the main schema, with no declared types, hold the same rows as a reference.
    db.execute("create table main.nCalls(Phone, CallDate, Success)");
    db.execute("create table main.nUsers(Phone, Name)");
    // Fixed seed, so every run inserts the same 600 calls and 30 users.
    std::mt19937 random(7);
    // Only 40 distinct phones, so phones repeat and lookups and joins find several rows each.
    auto phone = [&] { return "p" + std::to_string(random() % 40); };
    for (int i = 0; i < 600; ++i) {
        const Params row = {phone(), 46000 + int(random() % 20), int(random() % 2)};
        db.execute("insert into Calls values(?,?,?)", row);
        db.execute("insert into nCalls values(?,?,?)", row);
    }
    for (int i = 0; i < 30; ++i) {
        const Params row = {phone(), "name" + std::to_string(i)};
        db.execute("insert into Users values(?,?)", row);
        db.execute("insert into nUsers values(?,?)", row);
    }
    // %C and %U stand for the call and user tables. run replaces them with either the dBASE names
    // or the native ones prefixed with n.
    const char* queries[] = {
        "select %C.Phone, %C.CallDate, Name from %C left join %U on %C.Phone = %U.Phone order by 1, 2, 3",
        "select Phone, max(CallDate) from %C where CallDate < 46010 and Success = TRUE group by Phone order by 1",
        "select count(*) from %C where Phone = 'p3'",
        "select CallDate from %C where Phone = 'p5' and Success = TRUE order by CallDate desc limit 1",
        "select count(*) from %U where Phone = 'p39'",
        "select count(*) from %C where Phone in (select Phone from %U)",
    };
    auto run = [&](const std::string& pattern, bool native) {
        std::string sql;
        for (size_t i = 0; i < pattern.size(); ++i) {
            // Only %C and %U are replaced. Any other % is copied unchanged.
            if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'C' || pattern[i + 1] == 'U')) {
                sql += std::string(native ? "n" : "") + (pattern[i + 1] == 'C' ? "Calls" : "Users");
                ++i;
            } else {
                sql += pattern[i];
            }
        }
        return rowsText(db.query(sql));
    };
    auto compareAll = [&] {
        for (const char* q : queries)
            EXPECT_EQ(run(q, false), run(q, true)) << q;
    };
    compareAll();
    // Each change moves or removes rows under the Phone values the queries look up. After each
    // one, every query is compared again on both sets of tables.
    for (const char* change : {"update %C set Phone = 'p3' where Phone = 'p4'", "delete from %C where Phone = 'p5' and Success = FALSE",
                               "update %U set Phone = 'p39' where Name = 'name1'", "delete from %U where Phone = 'p7'",
                               "insert into %C values('p5', 46030, 1)"}) {
        run(change, false);
        run(change, true);
        compareAll();
    }
    // Confirms that the first update really moved rows under p3, so the comparisons covered
    // changed index keys.
    EXPECT_GT(db.queryValue("select count(*) from Calls where Phone = 'p3'").toInt(), 0);
}

TEST(Engine, SkipsTheSortOnlyWhileTheStoredOrderIsTheOrderAskedFor)
{
    TempFolder dir;
    Database db(dir.path());
    db.createTable("Log", "Day date, Time string(8), Name string(10)");
    db.execute("create table main.nLog(Day, Time, Name)");
    auto insert = [&](const Params& row) {
        db.execute("insert into Log values(?,?,?)", row);
        db.execute("insert into nLog values(?,?,?)", row);
    };
    // Written in time order, a blank day first; the names alternate.
    insert({Value(), "08:00:00", "а"});
    // Fifty rows in ascending Day and Time follow the row with a null day. The names alternate
    // between ё and я, so ordering by Name always needs a sort.
    for (int i = 0; i < 50; ++i)
        insert({46000 + i / 10, "09:" + std::to_string(10 + i % 10) + ":00", i % 2 ? "ё" : "я"});
    // True when SQLite's query plan contains its own ORDER BY sort step, meaning the table's
    // stored order was not used.
    auto sortsItself = [&](const std::string& order) {
        const QueryResult plan = db.query("explain query plan select rowid from Log order by " + order);
        return rowsText(plan).find("ORDER BY") != std::string::npos;
    };
    // Whether or not a sort is used, the dBASE and native tables must return the same rows for
    // each order.
    auto sameAsNative = [&](const std::string& order) {
        const std::string select = "select Day, Time from %s order by " + order;
        auto named = [&](const char* table) {
            std::string sql = select;
            sql.replace(sql.find("%s"), 2, table);
            return rowsText(db.query(sql));
        };
        EXPECT_EQ(named("Log"), named("nLog")) << order;
    };
    const char* orders[] = {"Day, Time", "Day", "rowid", "Day desc, Time desc"};
    // The stored order already matches Day, Time and rowid, so no sort is planned. A descending
    // order, Time alone, and any order involving Name each need a sort.
    EXPECT_FALSE(sortsItself("Day, Time"));
    EXPECT_FALSE(sortsItself("rowid"));
    EXPECT_TRUE(sortsItself("Day desc, Time desc"));
    EXPECT_TRUE(sortsItself("Time"));
    EXPECT_TRUE(sortsItself("Name"));
    EXPECT_TRUE(sortsItself("Name, Day"));
    for (const char* order : orders)
        sameAsNative(order);
    // я sorts before ё in the engine's text order, as the byte comparison below explains.
    EXPECT_EQ(rowsText(db.query("select Name from Log where Day = 46000 order by Name")), "я\nя\nя\nя\nя\nё\nё\nё\nё\nё\n");

    // An appended row in order keeps the shortcut; one out of order ends it.
    insert({46010, "09:00:00", "a"});
    // 46010 at 09:00 comes after every stored row, so the stored order still holds and no sort is
    // needed.
    EXPECT_FALSE(sortsItself("Day, Time"));
    // 46003 at 12:00 now follows the 46010 row, so the stored order is broken and the sort comes
    // back.
    insert({46003, "12:00:00", "b"});
    EXPECT_TRUE(sortsItself("Day, Time"));
    for (const char* order : orders)
        sameAsNative(order);
    // Deleting the stray row does not bring the shortcut back, and changing a
    // row looks at the whole table again.
    db.execute("delete from Log where Name = 'b'");
    db.execute("delete from nLog where Name = 'b'");
    EXPECT_TRUE(sortsItself("Day, Time"));
    // Updating a row checks the whole table again. With the stray row already gone, the order
    // holds once more.
    db.execute("update Log set Name = 'c' where Name = 'a'");
    EXPECT_FALSE(sortsItself("Day, Time"));
    // The null-day row, stored first, now has the latest day, 46020, so Day order needs a sort
    // again.
    db.execute("update Log set Day = 46020 where Name = 'а'");
    db.execute("update nLog set Day = 46020 where Name = 'а'");
    EXPECT_TRUE(sortsItself("Day, Time"));
    for (const char* order : orders)
        sameAsNative(order);

    // Text is in order by its decoded value, not by its stored bytes: "ё"
    // then "я" is ascending in Windows-1251 (0xB8 < 0xFF) but not in the
    // engine's order of UTF-8 ("я" D1 8F < "ё" D1 91).
    const auto storedOrderKept = [&](const char* table, std::vector<std::string> names) {
        db.createTable(table, "Name string(10)");
        for (const auto& name : names)
            db.execute(std::string("insert into ") + table + " values(?)", {name});
        const QueryResult plan = db.query(std::string("explain query plan select rowid from ") + table + " order by Name");
        return rowsText(plan).find("ORDER BY") == std::string::npos;
    };
    EXPECT_FALSE(storedOrderKept("Bytes", {"ё", "я"}));
    EXPECT_EQ(rowsText(db.query("select Name from Bytes order by Name")), "я\nё\n");
    EXPECT_TRUE(storedOrderKept("Letters", {"а", "б", "в"}));
}

TEST(Engine, ReportsCorruptAndTruncatedFilesAndLeavesThemAlone)
{
    TempFolder dir;
    {
        Database db(dir.path());
        db.createTable("Good", "Phone string(32), N int, D date, B bit");
        for (int i = 0; i < 3; ++i)
            db.execute("insert into Good values(?,?,?,?)", {"12-34-5" + std::to_string(i), i, 46000, 1});
    }
    const std::string good = dbftest::readFile(dir / "Good.dbf");
    // A copy of the good file with one byte replaced.
    auto patched = [&](size_t at, unsigned char byte) {
        std::string s = good;
        s[at] = char(byte);
        return s;
    };
    // The offsets follow the dBASE layout: a 32-byte header, then one 32-byte descriptor per
    // field. Byte 4 starts the record count and byte 10 the record length. Within a descriptor,
    // byte 11 is the type and byte 16 the width. The terminator follows the four descriptors.
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty", "", "короче заголовка"},
        {"header only", good.substr(0, 20), "короче заголовка"},
        {"cut in the fields", good.substr(0, 70), "заголовок длиннее файла"},
        {"cut in the records", good.substr(0, good.size() - 40), "усечён"},
        {"more records claimed", patched(4, 200), "усечён"},
        {"record length wrong", patched(10, 0x40), "длина записи"},
        {"unknown field type", patched(32 + 11, 'M'), "неподдерживаемый тип поля M"},
        {"logical width", patched(32 + 3 * 32 + 16, 3), "неверная ширина логического поля"},
        {"no terminator", patched(32 + 4 * 32, 'X'), "нет признака конца"},
    };
    for (const auto& c : cases) {
        const auto file = dir / "Bad.dbf";
        dbftest::writeFile(file, c.bytes);
        Database db(dir.path());
        try {
            db.query("select * from Bad");
            ADD_FAILURE() << c.name << ": opened";
        } catch (const DataError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("Bad.dbf"), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
        // Every failure leaves the file byte for byte as it was written.
        EXPECT_EQ(dbftest::readFile(file), c.bytes) << c.name;
    }
}

TEST(Engine, OneProgramAtATimeWritesATable)
{
    TempFolder dir;
    Database first(dir.path());
    first.createTable("T", "A int");
    // A second, read-only engine on the same folder is refused while the first engine holds T.
    Database second(dir.path(), Database::Access::ReadOnly);
    try {
        second.query("select * from T");
        FAIL() << "a second engine opened a table held for writing";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("T.dbf: файл занят другой программой"), std::string::npos) << e.what();
    }
    // Once the first engine closes T, the second can read it. It still cannot write, because it
    // was opened read-only.
    first.closeTable("T");
    EXPECT_EQ(second.queryValue("select count(*) from T").toInt(), 0);
    EXPECT_THROW(second.execute("insert into T values(1)"), DataError);
}
