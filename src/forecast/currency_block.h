// The currency block of the fax: five rates of the latest rate date in the
// currency log, each with the rate of the date before and the change, written
// into the currency grid over the bank's table.
//
//   (0,0) latest date        (4,0) previous date
//   (0,n) units  (1,n) code  (2,n) name  (3,n) rate  (4,n) previous rate  (5,n) change
#pragma once

#include "currency_log.h"
#include "string_grid.h"

#include <string>
#include <string_view>

namespace nimbra::forecast {

// The currencies of the block, shown in the order of their names.
inline constexpr std::string_view blockCurrencies[] = {"USD", "EUR", "GBP", "BYR", "UAH"};
inline constexpr int blockRows = 5;

void buildCurrencyBlock(CurrencyLog& log, StringGrid& grid);

// A rate text with a full stop gets zeros until four digits follow it
// ("92.5" -> "92.5000"); other texts stay as they are.
std::string extendRateText(std::string text);
// "(+0,1234)", "(-0,05)", or empty when nothing changed.
std::string changeText(Money change);

} // namespace nimbra::forecast
