// The fax page of a run: drawing the page of the fixture forecast, saving it
// as "LastTodayFax.bmp", its half-size grey JPEG for the mail robot and the
// conversion into the fax file, each alone and all four together (the goal
// for the four together is under 150 ms). The time of the first page of a
// process is printed first.
//
//   faxpage_bench [benchmark options]
#include "common/log_sink.h"
#include "faxconv/fax_converter.h"
#include "faxpage/default_pictures.h"
#include "faxpage/fax_page.h"
#include "faxpage/grey_jpeg.h"
#include "faxpage/half_size_copy.h"
#include "faxpage/page_conversion.h"
#include "forecast/forecast_stages.h"
#include "page_support.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

using namespace nimbra;
namespace fs = std::filesystem;

namespace {

struct Setup {
    QTemporaryDir folder;
    faxpage::PageContent content = faxpagetest::fixtureContent(); // the page the tests look at

    Setup()
    {
        NullLog log;
        faxpage::installDefaultPictures(path(), log);
    }
    fs::path path() const { return folder.path().toStdString(); }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void saveBmp(const QImage& page)
{
    if (!page.save(QString::fromStdString((setup().path() / "LastTodayFax.bmp").string()), "BMP"))
        throw std::runtime_error("cannot save the BMP");
}

void saveJpeg(const QImage& page)
{
    faxpage::saveGreyJpeg(faxpage::halfSizeCopy(page), setup().path() / "14-12-2026 10-30 DefaultFax.jpg", 80);
}

void convert(const QImage& page)
{
    faxpage::convertPageToFile(page, setup().path() / "Fax.$$$", [] { QCoreApplication::processEvents(); });
}

void BM_DrawPage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(faxpage::drawFaxPage(setup().content, setup().path()));
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMillisecond);

// One step on a page drawn once.
void BM_Step(benchmark::State& state, void (*step)(const QImage&))
{
    const QImage page = faxpage::drawFaxPage(setup().content, setup().path());
    for (auto _ : state)
        step(page);
}
BENCHMARK_CAPTURE(BM_Step, SaveBmp, saveBmp)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step, HalfSizeGreyJpeg, saveJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step, ConvertToFax, convert)->Unit(benchmark::kMillisecond);

// What the stage does with the page, in its order.
void BM_PageBmpJpegFax(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage page = faxpage::drawFaxPage(setup().content, setup().path());
        saveBmp(page);
        saveJpeg(page);
        convert(page);
    }
}
BENCHMARK(BM_PageBmpJpegFax)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    setup();
    // A run draws one page per process: the first one loads the font at every
    // size the title tries.
    QElapsedTimer first;
    first.start();
    const QImage page = faxpage::drawFaxPage(setup().content, setup().path());
    std::printf("first page drawn in %lld ms\n", static_cast<long long>(first.elapsed()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
