// nimbra-tool currency: reads the rate date and the rates table of a saved
// currency page, as a morning's run would.
#include "command.h"
#include "common/cp1251.h"
#include "forecast/currency_page.h"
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
    tool::PageOptions options = tool::takePageOptions(args, CurrencyStageSettings{}.parsingSearch, 4);
    tool::expectPositional(args, 1);
    options.file = args[0];

    const CurrencyTable table =
        parseCurrencyPage(tool::readPage(options), utf8ToCp1251(options.search), options.tables);
    std::string message = table.ok ? std::string(texts::currencyParsed)
                          : table.failure.empty() ? std::string("no valid rate date after the search text")
                                                  : std::string(table.failure);
    if (table.ok && table.overflowed)
        message += std::string("; ") + std::string(texts::currencyStoreOverflow);
    char date[16] = "";
    if (table.rateDate.year)
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", table.rateDate.year, table.rateDate.month,
                      table.rateDate.day);

    if (options.json) {
        QJsonObject out;
        out["ok"] = table.ok;
        out["message"] = QString::fromStdString(message);
        out["rate_date"] = QString::fromLatin1(date);
        out["grid"] = tool::gridJson(table.grid);
        tool::printJson(out);
        return table.ok ? 0 : 1;
    }
    std::printf("%s\n", message.c_str());
    if (!table.ok)
        return 1;
    std::printf("rate date: %s\n", date);
    std::printf("currency grid (%d columns, %d rows):\n", table.grid.columnCount(), table.grid.rowCount());
    tool::printGrid(table.grid);
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(currency, "currency", "FILE [--search TEXT] [--tables N] [--utf8] [--json]",
                    "read the rate date and rates table of a saved currency page (Windows-1251, or --utf8 as served)",
                    run)
