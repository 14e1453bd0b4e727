// Whatever the forecast page holds: document text, town, extraction and
// preparation must neither crash nor read outside a buffer, and the tokenizer
// must agree with its plain reading.
#include "common/cp1251.h"
#include "forecast/deviation.h"
#include "forecast/document_text.h"
#include "forecast/forecast_extraction.h"
#include "forecast/forecast_preparation.h"
#include "forecast/page_tokenizers.h"
#include "reference_tokenizers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbra;
using namespace nimbra::forecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the count of table ends and the search text.
    const int tableEnds = data[0] % 16 + 1;
    const bool searchTable = data[0] & 0x80;
    const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);

    (void)documentText({page, ""});
    (void)forecastTown(page);

    if (!reference::sameStore(tokenizeForecastTables(page, "2026"), reference::forecastTables(page, "2026")))
        std::abort();

    static const std::string search = utf8ToCp1251("<td><h1>Погода в ");
    ForecastTable table = extractForecastTable(page, searchTable ? "<table" : search, tableEnds, "2026");
    if (!table.ok)
        return 0;
    StringGrid phrases = phraseGridWithCaptions();
    SeededDeviation deviation(1);
    try {
        (void)prepareForecast(table.grid, phrases, {"Москве", &deviation, {2026, 12, 14, 10, 30}});
    } catch (const ForecastDateError&) {
    }
    return 0;
}
