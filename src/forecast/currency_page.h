// Reading the central bank's daily rates page: the rate date written after the
// search text, the stretch of tables after it and the chosen table as the
// currency grid. Works on the page's Windows-1251 bytes; results are UTF-8.
#pragma once

#include "string_grid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::forecast {

struct RateDate {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const RateDate&, const RateDate&) = default;
};

struct CurrencyTable {
    bool ok = false;
    std::string_view failure; // the log line of a failure; empty when the date was not valid
    RateDate rateDate;
    StringGrid grid;          // columns: numeric code, letter code, units, name, rate
    bool overflowed = false;  // the stretch held more than the tokenizer's store
};

// `search` is the search text in Windows-1251; `tableEnds` (1..16) is both the
// number of "/table>" that close the stretch and the number of the table taken.
CurrencyTable parseCurrencyPage(std::string_view page, std::string_view search, int tableEnds);

// One currency of the grid as the currency log receives it (texts as in the grid).
struct CurrencyRowTexts {
    std::string kodeN, kodeC, numb, valName, curr;
};
// Grid rows from 1 on whose column 0 is not empty.
std::vector<CurrencyRowTexts> currencyRows(const StringGrid& grid);

} // namespace nimbra::forecast
