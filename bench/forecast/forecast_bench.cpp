// Extraction plus preparation of a forecast page of about 300 KB (goal: under
// 5 ms), and the tokenizer on one ever longer cell (1 to 10 MB), which must
// grow linearly with the page.
//
//   build/bench/forecast/forecast_bench
#include "common/cp1251.h"
#include "forecast/currency_page.h"
#include "forecast/forecast_extraction.h"
#include "forecast/forecast_preparation.h"
#include "forecast/page_tokenizers.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace nimbra;
using namespace nimbra::forecast;

namespace {

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(NIMBRA_FIXTURES) + "/forecast/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return utf8ToCp1251(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// The fixture page with a news column inside the content table, after the
// forecast table: all of it lies in the stretch the tokenizer reads.
std::string pageOfAbout(size_t bytes)
{
    std::string page = fixture("weather_moscow.htm");
    const std::string news = utf8ToCp1251(
        "\t<div class=\"news\"><a href=\"/news/2026/12/14/\">Снегопад в столице продлится до выходных</a>"
        "<span class=\"time\">14.12 08:15</span><p>Синоптики ожидают до 15 см снега за сутки.</p></div>\r\n");
    std::string column;
    while (page.size() + column.size() < bytes)
        column += news;
    page.insert(page.find("</td></tr>\r\n</table>\r\n<div class=\"footer\">"), column);
    return page;
}

void ExtractAndPrepare300KB(benchmark::State& state)
{
    const std::string page = pageOfAbout(300 * 1024);
    const std::string search = utf8ToCp1251("<td><h1>Погода в ");
    for (auto _ : state) {
        const std::string town = forecastTown(page);
        ForecastTable table = extractForecastTable(page, search, 3, "2026");
        StringGrid phrases = phraseGridWithCaptions();
        benchmark::DoNotOptimize(prepareForecast(table.grid, phrases, {town, nullptr, {2026, 12, 14, 10, 30}}));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(ExtractAndPrepare300KB)->Unit(benchmark::kMillisecond);

// One cell of state.range(0) bytes: words, blanks and tabs, no line breaks.
void TokenizeLongCell(benchmark::State& state)
{
    std::string stretch = "<table><tr><td class=\"long\">";
    const std::string words = utf8ToCp1251("Облачно,  небольшой снег\t");
    while (stretch.size() < static_cast<size_t>(state.range(0)))
        stretch += words;
    stretch += "</td></tr></table>";
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenizeForecastTables(stretch, "2026"));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(TokenizeLongCell)
    ->Arg(1 << 20)->Arg(2 << 20)->Arg(5 << 20)->Arg(10 << 20)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void ParseCurrencyPage(benchmark::State& state)
{
    const std::string page = fixture("currency_2026-12-15.htm");
    const std::string search = utf8ToCp1251("Центральный банк Российской Федерации установил с");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCurrencyPage(page, search, 4));
}
BENCHMARK(ParseCurrencyPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
