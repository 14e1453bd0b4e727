// Run: build/bench/data/data_bench
//
// Each benchmark has a dBASE version (the program's tables through the dbf
// module) and a native version (the same rows in ordinary SQLite tables of the
// same connection, the same statements); the ratio of the two is the cost of
// keeping the data in dBASE files. Goals: preparation under 0.5 s, the report
// under 1 s, one latest-success lookup under 5 ms.
#include "common/clock.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "data/call_log.h"
#include "data/daily_report.h"
#include "data/database.h"
#include "data/table_preparation.h"
#include "data/tables.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

using namespace nimbra;
using namespace nimbra::data;

namespace {

constexpr int kSubscribers = 2000;
constexpr int kCalls = 200000;
const DateTime kToday {2026, 12, 15, 18, 0, 0, 0};

std::string phoneOf(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", i / 10000 % 100, i / 100 % 100, i % 100);
    return buf;
}

// A program folder with the generated tables (made once per run), and the same
// rows in native tables nUserList and nCallList of an open engine.
struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<Database> db;

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        FixedClock clock(kToday);
        ScopedClock use(clock);
        db = std::make_unique<Database>(folder);
        NullLog log;
        PrepareTables(*db, 0, log);
        db->execute("create table main.nUserList(UIN, Phone, UserName, TownName, FreeTo, HideTel, WorkDays, Active, Valuta)");
        db->execute("create table main.nCallList(Phone, CallDate, CallTime, Success, ErrMsg)");
        for (int i = 0; i < kSubscribers; ++i) {
            const Params row = {i + 1, phoneOf(i), "Абонент " + std::to_string(i), "Москва", Value(), 0, "12345", 1, 1};
            db->execute("insert into UserList values(?,?,?,?,?,?,?,?,?)", row);
            db->execute("insert into nUserList values(?,?,?,?,?,?,?,?,?)", row);
        }
        std::mt19937 random(1);
        const int today = dayNumber(kToday);
        db->execute("begin");
        for (int i = 0; i < kCalls; ++i) {
            // The last 2,000 rows are today's run; the others spread over 30 days.
            const bool runToday = i >= kCalls - kSubscribers;
            const int phone = runToday ? i % kSubscribers : int(random() % kSubscribers);
            const int day = runToday ? today : today - 1 - int(random() % 30);
            const bool success = random() % 4 != 0;
            const Params row = {phoneOf(phone), day, "09:30:00", success ? 1 : 0, success ? "" : "Called fax number was busy"};
            db->execute("insert into CallList values(?,?,?,?,?)", row);
            db->execute("insert into nCallList values(?,?,?,?,?)", row);
        }
        db->execute("commit");
    }
    ~Fixture()
    {
        db.reset();
        std::filesystem::remove_all(folder);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PrepareTables_Dbf(benchmark::State& state)
{
    Fixture& f = fixture();
    for (const char* table : {"UserList", "CallList", "Curr", "Towns"})
        f.db->closeTable(table); // free the files for a fresh start-up
    FixedClock clock(kToday);
    ScopedClock use(clock);
    for (auto _ : state) {
        Database db(f.folder);
        NullLog log;
        PrepareTables(db, 3650, log); // reads the oldest call, moves nothing
        benchmark::DoNotOptimize(db.queryValue("select count(*) from UserList"));
    }
}

void BM_PrepareTables_Native(benchmark::State& state)
{
    Database& db = *fixture().db;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.queryValue("select min(CallDate) as MinDate from nCallList"));
        benchmark::DoNotOptimize(db.queryValue("select count(*) from nUserList"));
    }
}

void BM_BuildReport_Dbf(benchmark::State& state)
{
    Database& db = *fixture().db;
    FixedClock clock(kToday);
    ScopedClock use(clock);
    NullLog log;
    for (auto _ : state)
        BuildReport(db, log);
    state.counters["report_rows"] = double(db.queryValue("select count(*) from Report").toInt());
}

void BM_BuildReport_Native(benchmark::State& state)
{
    Database& db = *fixture().db;
    const std::string d = std::to_string(dayNumber(kToday));
    for (auto _ : state) {
        db.execute("drop table if exists main.nReport");
        db.execute("create table main.nPrevOk as select nCallList.phone,max(nCallList.CallDate) as PrevOk from nCallList "
                   "where (nCallList.CallDate<" + d + ") and (success=True) group by nCallList.phone");
        db.execute("create table main.nRep1 as select nCallList.CallDate,nCallList.CallTime,nCallList.phone,success,ErrMsg,UserName "
                   "from nCallList left join nUserList on nCallList.Phone=nUserList.Phone where nCallList.CallDate>=" + d);
        db.execute("create table main.nReport as select CallDate,CallTime,nRep1.phone,success,ErrMsg,UserName,nPrevOk.PrevOk "
                   "from nRep1 left join nPrevOk on nRep1.Phone=nPrevOk.Phone");
        db.execute("drop table main.nPrevOk");
        db.execute("drop table main.nRep1");
    }
    state.counters["report_rows"] = double(db.queryValue("select count(*) from nReport").toInt());
}

void BM_LatestSuccess_Dbf(benchmark::State& state)
{
    Database& db = *fixture().db;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(latestSuccessfulCall(db, phoneOf(i++ % kSubscribers)));
}

void BM_LatestSuccess_Native(benchmark::State& state)
{
    Database& db = *fixture().db;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.queryValue(
            "select CallDate from nCallList where (Phone = ?) and (Success = TRUE) order by CallDate desc limit 1",
            {phoneOf(i++ % kSubscribers)}));
}

} // namespace

BENCHMARK(BM_PrepareTables_Dbf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PrepareTables_Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildReport_Dbf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildReport_Native)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LatestSuccess_Dbf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestSuccess_Native)->Unit(benchmark::kMicrosecond);
