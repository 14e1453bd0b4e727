// How long the main window takes from creation to an idle event loop, on a
// fresh program folder and on one that already has its settings and folders.
// The operator expects an idle window well under a second after launch, also
// with a season's call log (200,000 calls to 2,000 subscribers).
#include "app/main_window.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "data/database.h"
#include "data/table_preparation.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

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
        window.close(); // writes Nimbra.ini, so the next start reads one
        state.ResumeTiming();
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(StartUpToIdle)->Arg(0)->Arg(1)->ArgNames({"existing"})->Unit(benchmark::kMillisecond);

// A program folder whose tables hold 2,000 subscribers and 200,000 calls of
// the last 25 days (so none is rotated away at start-up).
void fillTables(const std::filesystem::path& home)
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
    const int today = nimbra::dayNumber(nimbra::now());
    for (int i = 0; i < 200000; ++i)
        db.execute("insert into CallList values(?,?,?,?,?)",
                   {phone(i % 2000), today - i % 25, "09:30:00", i % 4 ? 1 : 0, i % 4 ? "" : "Called fax number was busy"});
    db.execute("commit");
}

void StartUpToIdleWithLargeTables(benchmark::State& state)
{
    const auto home = makeHome();
    fillTables(home);
    for (auto _ : state) {
        nimbra::app::MainWindow window(optionsFor(home));
        window.show();
        QApplication::processEvents();
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(StartUpToIdleWithLargeTables)->Unit(benchmark::kMillisecond)->Iterations(3);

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
