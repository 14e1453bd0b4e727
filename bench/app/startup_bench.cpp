// How long the main window takes from creation to an idle event loop, on a
// fresh program folder and on one that already has its settings and folders.
// The operator expects an idle window well under a second after launch, and
// under 0.3 s with a season's call log (200,000 calls to 2,000 subscribers),
// whose grids read their rows only as they are shown.
#include "app/main_window.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "data/database.h"
#include "data/table_preparation.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

std::filesystem::path makeHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

nimbra::app::MainWindow::Options optionsFor(const std::filesystem::path& home)
{
    nimbra::app::MainWindow::Options options;
    options.home = home;
    options.keyFile = home / "secret.key";
    return options;
}

// The process's resident memory in megabytes.
double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Counter: rss_MB, the resident memory with the window idle on small tables.
void StartUpToIdle(benchmark::State& state)
{
    const bool fresh = state.range(0) == 0;
    const auto home = makeHome();
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            std::filesystem::remove_all(home);
            std::filesystem::create_directory(home);
            state.ResumeTiming();
        }
        nimbra::app::MainWindow window(optionsFor(home));
        window.show();
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["rss_MB"] = residentMegabytes();
        window.close(); // writes Nimbra.ini, so the next start reads one
        state.ResumeTiming();
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(StartUpToIdle)->Arg(0)->Arg(1)->ArgNames({"existing"})->Unit(benchmark::kMillisecond);

// A program folder whose tables hold 2,000 subscribers and 200,000 calls of
// the last 25 days (so none is rotated away at start-up): 8,000 calls a day,
// written in time order as the distribution writes them, or (inTimeOrder
// false) shuffled, as a log merged from elsewhere might be.
void fillTables(const std::filesystem::path& home, bool inTimeOrder)
{
    using namespace nimbra::data;
    Database db(home);
    nimbra::NullLog log;
    PrepareTables(db, 0, log);
    const auto phone = [](int i) { return "8495" + std::to_string(1000000 + i); };
    db.execute("begin");
    for (int i = 0; i < 2000; ++i)
        db.execute("insert into UserList values(?,?,?,?,?,?,?,?,?)",
                   {i + 1, phone(i), "Абонент " + std::to_string(i), "Москва", Value(), 0, "12345", 1, 1});
    constexpr int kCalls = 200000, kPerDay = 8000;
    const int today = nimbra::dayNumber(nimbra::now());
    std::mt19937 random(1);
    for (int n = 0; n < kCalls; ++n) {
        const int i = inTimeOrder ? n : int(random() % kCalls);
        const int second = 8 * 3600 + i % kPerDay * 4;
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        db.execute("insert into CallList values(?,?,?,?,?)",
                   {phone(i % 2000), today - 24 + i / kPerDay, time, i % 4 ? 1 : 0,
                    i % 4 ? "" : "Called fax number was busy"});
    }
    db.execute("commit");
}

// Counters: rss_MB, the process's resident memory with the window idle (the
// data engine keeps the table files' records in memory, so CallList_MB, the
// size of CallList.dbf, is part of it; the grids' views are not).
void StartUpToIdleWithLargeTables(benchmark::State& state)
{
    const auto home = makeHome();
    fillTables(home, state.range(0) != 0);
    double resident = 0;
    {
        // Qt's first window in a process sets up fonts and styles: not timed,
        // so the figure does not depend on which benchmark runs first.
        nimbra::app::MainWindow warmUp(optionsFor(home));
        warmUp.show();
        QApplication::processEvents();
        warmUp.close();
    }
    for (auto _ : state) {
        nimbra::app::MainWindow window(optionsFor(home));
        window.show();
        QApplication::processEvents();
        state.PauseTiming();
        resident = residentMegabytes();
        window.close();
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = resident;
    state.counters["CallList_MB"] = double(std::filesystem::file_size(home / "CallList.dbf")) / (1024.0 * 1024.0);
    std::filesystem::remove_all(home);
}
BENCHMARK(StartUpToIdleWithLargeTables)->Arg(1)->Arg(0)->ArgNames({"in_time_order"})->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
