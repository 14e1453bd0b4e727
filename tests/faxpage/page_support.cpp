#include "page_support.h"

#include "common/clock.h"
#include "common/log_sink.h"

#include <QPainter>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace nimbra;
using namespace nimbra::forecast;

namespace faxpagetest {

namespace {

int counter = 0;

// A page view holding a fixture page as served.
class FixtureSource : public DocumentSource {
public:
    explicit FixtureSource(const std::string& name) : bytes_(readFile(fixturePath(name))) {}
    void stopLoading() override {}
    PageDocument currentDocument() const override { return {bytes_, "text/html; charset=utf-8"}; }

private:
    std::string bytes_;
};

} // namespace

TempFolder::TempFolder()
{
    path_ = std::filesystem::temp_directory_path()
            / ("nimbra-faxpage-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string fixturePath(const std::string& name)
{
    return std::string(NIMBRA_FIXTURES) + "/forecast/" + name;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ForecastState fixtureForecast()
{
    FixedClock clock({2026, 12, 14, 10, 30, 0});
    ScopedClock scope(clock);
    TempFolder home;
    NullLog log;
    MemoryCurrencyLog rates;
    ForecastState state;
    std::string savedForecastFile, forecastTown;
    ForecastStages stages(state, {savedForecastFile, forecastTown}, log, home.path());
    stages.setCurrencyLog(&rates);
    FixtureSource currency("currency_2026-12-15.htm"), weather("weather_moscow.htm");
    if (!stages.readCurrencyRates(currency, {}, {}) || !stages.extractForecast(weather, {}, {}))
        throw std::runtime_error("the fixture pages do not parse");
    stages.prepareForecast({});
    return state;
}

faxpage::PageContent fixtureContent()
{
    const ForecastState state = fixtureForecast();
    return {state.heading.text(), state.phraseGrid, state.currencyGrid,
            std::string("Подписка на прогноз по телефону (495) 123-45-67"), "Тел. (495) 123-45-67, 765-43-21",
            "© Метеоагентство «Облако», 2026"};
}

StringGrid slotGrid(const std::string& label, const std::string& phrase)
{
    StringGrid grid(10, 7);
    for (int c = 1; c <= 8; ++c) {
        grid.setCell(c, 0, label);
        for (int r = 1; r <= 6; ++r)
            grid.setCell(c, r, phrase);
    }
    return grid;
}

void writePicture(const std::filesystem::path& file, int width, int height, int grey)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(grey, grey, grey));
    if (!picture.save(QString::fromStdString(file.string()), "BMP"))
        throw std::runtime_error("cannot write " + file.string());
}

bool isBlack(QRgb pixel)
{
    return qGray(pixel) < 128;
}

int blackCount(const QImage& page, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(page.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += isBlack(page.pixel(x, y));
    return count;
}

QRect inkBox(const QImage& page, const QRect& area)
{
    QRect box;
    const QRect inside = area.intersected(page.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (isBlack(page.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace faxpagetest
