// Converting the day's fax page (1600 x 1502, colour, with text) into an NFX
// file, side by side with libtiff encoding the same black-and-white lines as
// CCITT Group 3 one-dimensional data. Prints both times and their ratio.
//
// Both sides handle their output file alike: every iteration creates (and so
// truncates) its file in the same scratch folder, writes the whole page and
// closes it. The converter starts from the colour picture, so its time
// includes the thresholding; libtiff gets the thresholded lines ready made.
// Repetitions of the two run interleaved in random order (unless asked
// otherwise), so that both see the same load on a shared machine.
//
//   fax_convert_bench [--save-page=PAGE.png] [benchmark options]
#include "faxconv/fax_converter.h"
#include "faxconv/threshold.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace nimbra::fax;

namespace {

constexpr int kPageWidth = 1600;
constexpr int kPageHeight = 1502;
constexpr int kMargin = 50;

// A page like the day's forecast: a heading, a table of Russian text in two
// fonts, coloured bands and a gradient.
QImage drawPage()
{
    QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    QFont heading(QStringLiteral("Liberation Serif"), 40, QFont::Bold);
    p.setFont(heading);
    p.drawText(QRect(0, 20, kPageWidth, 80), Qt::AlignHCenter, QStringLiteral("Прогноз погоды на 14 декабря 2026"));
    QLinearGradient gradient(0, 0, kPageWidth, 0);
    gradient.setColorAt(0, QColor(20, 60, 160));
    gradient.setColorAt(1, QColor(230, 240, 255));
    p.fillRect(QRect(40, 120, kPageWidth - 80, 60), gradient);
    QFont body(QStringLiteral("Liberation Sans"), 18);
    QFont mono(QStringLiteral("Liberation Mono"), 16);
    const char* timesOfDay[] = {"Ночь", "Утро", "День", "Вечер"};
    for (int row = 0; row < 16; ++row) {
        const int y = 220 + row * 70;
        if (row % 2 == 0)
            p.fillRect(QRect(40, y - 8, kPageWidth - 80, 64), QColor(255, 245, 200));
        p.setFont(body);
        p.drawText(60, y + 36, QString::fromUtf8(timesOfDay[row % 4]) + QStringLiteral(", %1 декабря").arg(14 + row / 4));
        p.setFont(mono);
        p.drawText(420, y + 36, QStringLiteral("облачно, небольшой снег  %1..%2°C  ветер С-З %3 м/с  %4 мм рт. ст.")
                                    .arg(-12 + row).arg(-8 + row).arg(2 + row % 5).arg(740 + row));
    }
    p.setPen(QPen(QColor(200, 0, 0), 6));
    p.drawRect(30, 200, kPageWidth - 60, 16 * 70 + 20);
    p.setFont(body);
    p.setPen(Qt::black);
    p.drawText(60, 1400, QStringLiteral("USD 92,15 (+0,34)   EUR 99,80 (-0,12)   CNY 12,71   JPY 60,33   GBP 116,02"));
    p.end();
    return page;
}

const QImage& page()
{
    static const QImage image = drawPage();
    return image;
}

std::string scratch(const char* name)
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("nimbra-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / name).string();
}

// The lines the converter codes for the page: 751 rows of 1728 pixels.
const std::vector<std::vector<std::uint8_t>>& thresholdedLines()
{
    static const auto lines = [] {
        const QImage& image = page();
        const RasterView view{image.width(), image.height(), 32, image.constBits(), image.bytesPerLine()};
        std::vector<std::vector<std::uint8_t>> out;
        for (int y = 0; y < image.height(); y += 2) {
            std::vector<std::uint8_t> raw(216 + 8, 0);
            std::vector<std::uint8_t> line(216, 0);
            thresholdRow(view, y, std::min(image.width(), 1728 - kMargin), raw.data());
            for (int x = 0; x < 1728 - kMargin; ++x)
                if (raw[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1)
                    line[static_cast<std::size_t>((x + kMargin) / 8)] |= static_cast<std::uint8_t>(0x80 >> ((x + kMargin) % 8));
            out.push_back(std::move(line));
        }
        return out;
    }();
    return lines;
}

void BM_ConvertPage(benchmark::State& state)
{
    const QImage& image = page();
    const RasterView view{image.width(), image.height(), 32, image.constBits(), image.bytesPerLine()};
    FaxConverter converter;
    converter.setInputDocumentType(InputDocumentType::idBmp);
    converter.setOptions(coDoubleWidth | coHalfHeight | coYield);
    converter.setOutFileName(scratch("Fax.$$$"));
    for (auto _ : state)
        converter.ConvertBitmap(&view);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(scratch("Fax.$$$")));
}

void BM_LibtiffG3Encode(benchmark::State& state)
{
    // TIFFWriteScanline takes a writable buffer; CCITT coding only reads it,
    // which is checked after the loop, so the rows go in without a copy.
    auto lines = thresholdedLines();
    const std::string path = scratch("page.tif");
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(lines.size()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(lines.size()));
        for (std::size_t y = 0; y < lines.size(); ++y)
            TIFFWriteScanline(tif, lines[y].data(), static_cast<std::uint32_t>(y), 0);
        TIFFClose(tif);
    }
    if (lines != thresholdedLines())
        state.SkipWithError("libtiff changed its input rows");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK(BM_ConvertPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffG3Encode)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's wall and CPU time per iteration (the mean when
// repetitions are asked for) for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double wall = 0, cpu = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.error_occurred || !(mean || run.run_type == Run::RT_Iteration))
                continue;
            auto& t = times[run.run_name.function_name];
            if (mean || t.wall == 0)
                t = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> times;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<char*> rest;
    bool interleavingAsked = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0)
            interleavingAsked = true;
        if (std::strncmp(argv[i], "--save-page=", 12) == 0) {
            if (!page().save(QString::fromLocal8Bit(argv[i] + 12)))
                std::fprintf(stderr, "cannot save the page to %s\n", argv[i] + 12);
            continue;
        }
        rest.push_back(argv[i]);
    }
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingAsked)
        rest.push_back(interleave);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.times.find("BM_ConvertPage");
    const auto theirs = reporter.times.find("BM_LibtiffG3Encode");
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second.wall > 0 && theirs->second.cpu > 0) {
        const auto& o = ours->second;
        const auto& t = theirs->second;
        std::printf("\nconvert page %.2f ms, libtiff G3 encode %.2f ms: ratio %.2f (goal: under 20 ms, ratio at most 1.5)\n"
                    "CPU time: %.2f ms and %.2f ms, ratio %.2f\n",
                    o.wall, t.wall, o.wall / t.wall, o.cpu, t.cpu, o.cpu / t.cpu);
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(scratch("x")).parent_path(), ec);
    return 0;
}
