// nimbra-tool forecast: runs the extraction and the preparation over a saved
// forecast page, as a morning's run would.
#include "command.h"
#include "common/clock.h"
#include "common/cp1251.h"
#include "forecast/forecast_extraction.h"
#include "forecast/forecast_preparation.h"
#include "forecast/forecast_stages.h"
#include "forecast/stage_texts.h"
#include "forecast_tool_io.h"

#include <QJsonObject>

#include <cstdio>

using namespace nimbra;
using namespace nimbra::forecast;

namespace {

int run(const tool::Args& arguments)
{
    tool::Args args = arguments;
    tool::PageOptions options = tool::takePageOptions(args, ForecastStageSettings{}.parsingSearch, 3);
    const std::string nowText = tool::takeOption(args, "--now");
    const DateTime now = nowText.empty() ? nimbra::now() : tool::parseNow(nowText);
    tool::expectPositional(args, 1);
    options.file = args[0];

    const std::string page = tool::readPage(options);
    const std::string town = forecastTown(page);
    char year[8];
    std::snprintf(year, sizeof year, "%04d", now.year);
    const ForecastTable table = extractForecastTable(page, utf8ToCp1251(options.search), options.tables, year);

    bool ok = table.ok;
    std::string message(ok ? texts::forecastParsed : table.failure);
    StringGrid after = table.grid;
    StringGrid phrases = phraseGridWithCaptions();
    std::string heading;
    if (ok) {
        try {
            heading = prepareForecast(after, phrases, {town, nullptr, now});
        } catch (const ForecastDateError& e) {
            ok = false;
            message = e.what();
        }
    }
    if (ok && table.overflowed)
        message += std::string("; ") + std::string(texts::forecastStoreOverflow);

    if (options.json) {
        QJsonObject out;
        out["ok"] = ok;
        out["message"] = QString::fromStdString(message);
        out["town"] = QString::fromStdString(town);
        out["grid"] = tool::gridJson(table.grid);
        out["heading"] = QString::fromStdString(heading);
        out["phrases"] = tool::gridJson(phrases);
        out["forecast_after"] = tool::gridJson(after);
        tool::printJson(out);
        return ok ? 0 : 1;
    }
    std::printf("%s\n", message.c_str());
    std::printf("town: %s\n", town.c_str());
    if (!table.ok)
        return 1;
    std::printf("forecast grid (%d columns, %d rows):\n", table.grid.columnCount(), table.grid.rowCount());
    tool::printGrid(table.grid);
    if (!ok)
        return 1;
    std::printf("heading: %s\n", heading.c_str());
    std::printf("phrase grid:\n");
    tool::printGrid(phrases);
    std::printf("forecast grid after preparation:\n");
    tool::printGrid(after);
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(forecast, "forecast",
                    "FILE [--search TEXT] [--tables N] [--now \"YYYY-MM-DD hh:mm\"] [--utf8] [--json]",
                    "extract and prepare the forecast of a saved forecast page (Windows-1251, or --utf8 as served)",
                    run)
