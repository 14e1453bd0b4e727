// The tables as other programs see them: python3-dbfread reads what we
// write, python3-dbf writes an old subscriber table we upgrade, another
// process holds a lock, and a killed process leaves its posted row behind.
#include "data/call_log.h"
#include "data/daily_report.h"
#include "data/table_editing.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "data_test_support.h"

#include "common/day_numbers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace nimbra;
using namespace nimbra::data;
using dbftest::PeerTable;
using dbftest::readWithDbfread;
using dbftest::TempFolder;

namespace {
// Fixed moment shared by the clock and the call rows. Because of it, the call times read 09:05:07
// and today's date is 2026-12-15.
const DateTime kToday {2026, 12, 15, 9, 5, 7, 0};
}

TEST(DbfPeers, DbfreadReadsEveryTableWeWrite)
{
    TempFolder dir;
    FixedClock clock(kToday);
    ScopedClock use(clock);
    {
        // The Database lives only inside this block, so its files are released before dbfread
        // reads them.
        Database db(dir.path());
        MemoryLog log;
        PrepareTables(db, 30, log);
        TableView users(db, kSubscriberView.table, kSubscriberView.orderBy);
        useSubscriberRules(users);
        users.open();
        // newRecord carries the subscriber defaults. That is why the expected row has UIN 1,
        // FREETO 2026-12-30, WORKDAYS 12345, and ACTIVE and VALUTA true, although only three
        // fields are set.
        Record row = users.newRecord();
        setRecordValue(row, "PHONE", "12-34-56");
        setRecordValue(row, "USERNAME", "ООО «Ёлка»");
        setRecordValue(row, "TOWNNAME", "Санкт-Петербург");
        users.append(row);
        TableView calls(db, kCallLogView.table, kCallLogView.orderBy);
        calls.open();
        // This call is dated one day before today. The next call passes no date and takes the
        // clock's date.
        appendCallRow(calls, "12-34-56", false, "Called fax number was busy", kToday.addDays(-1));
        appendCallRow(calls, "12-34-56", true, "");
        // The currency rate goes in as text with a comma decimal and reads back through dbfread as
        // 92.1234 in an N 20.4 field.
        db.execute("insert into Curr values(?,?,?,?,?,?,?)",
                   {"2026-12-15 09:05:07", "15.12.2026", "840", "USD", "1", "92,1234", "Доллар США"});
        db.execute("insert into Towns values(?,?,?)", {"Москва", "http://example.test/towns/26781.htm", true});
        // BuildReport fills Report.dbf from the tables written above. The expected report holds
        // only the successful call, with the subscriber's name and a null PREVOK.
        BuildReport(db, log);
    }
    // Each case gives a file, its fields in dbfread's name:type:length:decimals form, and its rows
    // with cells joined by | and nulls shown as <null>.
    struct Case {
        const char* file;
        const char* fields;
        std::vector<std::string> rows;
    } cases[] = {
        {"UserList.dbf",
         "UIN:N:11:0 PHONE:C:32:0 USERNAME:C:32:0 TOWNNAME:C:16:0 FREETO:D:8:0 HIDETEL:L:1:0 WORKDAYS:C:7:0 ACTIVE:L:1:0 VALUTA:L:1:0",
         {"1|12-34-56|ООО «Ёлка»|Санкт-Петербург|2026-12-30|False|12345|True|True"}},
        {"CallList.dbf", "PHONE:C:32:0 CALLDATE:D:8:0 CALLTIME:C:8:0 SUCCESS:L:1:0 ERRMSG:C:64:0",
         {"12-34-56|2026-12-14|09:05:07|False|Called fax number was busy", "12-34-56|2026-12-15|09:05:07|True|"}},
        {"Curr.dbf", "GETAT:C:19:0 CURRFOR:D:8:0 KODEN:C:3:0 KODEC:C:3:0 NUMB:N:11:0 CURR:N:20:4 VALNAME:C:128:0",
         {"2026-12-15 09:05:07|2026-12-15|840|USD|1|92.1234|Доллар США"}},
        {"Towns.dbf", "TOWNNAME:C:16:0 URL:C:96:0 DEFAULT:L:1:0", {"Москва|http://example.test/towns/26781.htm|True"}},
        {"Report.dbf",
         "CALLDATE:D:8:0 CALLTIME:C:8:0 PHONE:C:32:0 SUCCESS:L:1:0 ERRMSG:C:64:0 USERNAME:C:32:0 PREVOK:D:8:0",
         {"2026-12-15|09:05:07|12-34-56|True||ООО «Ёлка»|<null>"}},
    };
    for (const auto& c : cases) {
        const PeerTable t = readWithDbfread(dir / c.file);
        EXPECT_EQ(t.fields, c.fields) << c.file;
        // Every table carries the same code page byte in its header.
        EXPECT_EQ(t.codepage, "0xC9") << c.file;
        EXPECT_EQ(t.rows, c.rows) << c.file;
    }
}

TEST(DbfPeers, UpgradesAnEightColumnTableWrittenByPythonDbf)
{
    TempFolder dir;
    // The peer script writes an old eight-column UserList with python3-dbf. Its bytes are kept to
    // compare against the backup made by the upgrade.
    dbftest::runPeer("write-old-userlist '" + (dir / "UserList.dbf").string() + "'");
    const std::string original = dbftest::readFile(dir / "UserList.dbf");
    {
        Database db(dir.path());
        MemoryLog log;
        // Preparing the tables with an explicit date detects the old format, upgrades it and logs
        // the start and end messages checked below.
        PrepareTables(db, 30, log, kToday);
        EXPECT_TRUE(log.contains("Таблица UserList имеет старый формат. Обновление"));
        EXPECT_TRUE(log.contains("Готово."));
    }
    // The pre-upgrade file survives byte for byte as UserList_.dbf.
    EXPECT_EQ(dbftest::readFile(dir / "UserList_.dbf"), original);
    const PeerTable t = readWithDbfread(dir / "UserList.dbf");
    // Both rows keep their numbers and stored order, 7 before 3, and the missing date stays null.
    EXPECT_EQ(t.rows, (std::vector<std::string> {"7|11-22-33|Иванов|Москва|2026-12-31|False|12345|False|True",
                                                 "3|44-55-66|Петров и сыновья|Тверь|<null>|True|67|True|True"}));
}

TEST(DbfPeers, ATableLockedByAnotherProgramGivesAClearError)
{
    // Two kinds of lock the peer can hold. Both must be reported as a busy file.
    for (const char* kind : {"flock", "lockf"}) {
        TempFolder dir;
        {
            Database db(dir.path());
            // Creates an empty CallList and closes it, so the peer can take its lock on the file.
            db.createTable("CallList", kCallList.columns);
        }
        const std::string command = "/usr/bin/python3 '" + dbftest::peerScript() + "' hold-lock " + kind + " '"
            + (dir / "CallList.dbf").string() + "'";
        // toChild becomes the peer's standard input and fromChild its standard output.
        int toChild[2], fromChild[2];
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(fromChild), 0);
        const pid_t pid = fork();
        // In the child, stdin and stdout are rewired to the pipes and the unused ends are closed
        // before the shell runs the peer. _exit(127) is reached only if execl fails.
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        // The parent closes the child's ends, so a read on fromChild sees end-of-file if the child
        // exits.
        close(toChild[0]);
        close(fromChild[1]);
        char buf[16] = {};
        // Blocks until the peer reports that it holds the lock, so the query below meets a file
        // that is already locked.
        ASSERT_GT(read(fromChild[0], buf, sizeof buf - 1), 0) << kind;
        ASSERT_EQ(std::string(buf).substr(0, 6), "locked");
        Database db(dir.path());
        try {
            db.query("select * from CallList");
            ADD_FAILURE() << kind << ": opened a locked table";
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find("CallList.dbf: файл занят другой программой"), std::string::npos) << e.what();
        }
        // Once both pipes are closed and the child has been waited for, the same Database reads
        // the table. This shows the earlier refusal left the engine usable.
        close(toChild[1]);
        close(fromChild[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(db.queryValue("select count(*) from CallList").toInt(), 0) << kind; // free again
    }
}

TEST(DbfPeers, APostedRowSurvivesTheProgramBeingKilled)
{
    TempFolder dir;
    {
        Database db(dir.path());
        db.createTable("CallList", kCallList.columns);
    }
    // The child writes one byte to ready only after both rows are appended, so the kill never
    // comes mid-append.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        FixedClock clock(kToday);
        ScopedClock use(clock);
        // The child opens its own Database. pause then keeps it alive, with the table still open,
        // until SIGKILL arrives.
        Database db(dir.path());
        TableView calls(db, kCallLogView.table, kCallLogView.orderBy);
        calls.open();
        appendCallRow(calls, "12-34-56", true, "");
        appendCallRow(calls, "65-43-21", false, "Remote fax did not answer");
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // SIGKILL runs no destructors, so both rows must already be on disk as soon as each append
    // returns.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Confirms that the child ended by the signal and not by exiting.
    ASSERT_TRUE(WIFSIGNALED(status));
    const PeerTable t = readWithDbfread(dir / "CallList.dbf");
    EXPECT_EQ(t.rows, (std::vector<std::string> {"12-34-56|2026-12-15|09:05:07|True|",
                                                 "65-43-21|2026-12-15|09:05:07|False|Remote fax did not answer"}));
}
