// How long the main window takes from creation to an idle event loop, on a
// fresh program folder and on one that already has its settings and folders.
// The operator expects an idle window well under a second after launch.
#include "app/main_window.h"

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
