// Cutting the forecast table out of the forecast page: the town name from the
// page title, the stretch found by the search text and the count of table ends,
// the tokenizer, and the cleaned cells of the chosen table as the forecast grid.
// Works on the page's Windows-1251 bytes; results are UTF-8.
#pragma once

#include "string_grid.h"

#include <string>
#include <string_view>

namespace nimbra::forecast {

// The town of a title such as "Погода в Москве. ...": what follows "Погода в"
// and a blank, up to the first blank or full stop. Empty for a page without a
// title or a title without "Погода в".
std::string forecastTown(std::string_view page);

struct ForecastTable {
    bool ok = false;
    std::string_view failure; // the log line of a failure (texts.h)
    StringGrid grid;          // the chosen table's cleaned cells
    bool overflowed = false;  // the stretch held more than the tokenizer's store
};

// `search` is the search text in Windows-1251; `tableEnds` (1..16) is both the
// number of "/table>" that close the stretch and the number of the table taken;
// `year` is the current year as four digits.
ForecastTable extractForecastTable(std::string_view page, std::string_view search, int tableEnds,
                                   std::string_view year);

} // namespace nimbra::forecast
