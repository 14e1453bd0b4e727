// Cleaning of the texts the tokenizers stored, before they go into a grid.
// Both work on Windows-1251 bytes.
#pragma once

#include <string>

namespace nimbra::forecast {

// Forecast cells: line breaks become blanks, the final "<", a comment and the
// first of a few formatting tags go; an icon path is cut to its file name; an
// image's alternative text is kept alone; blanks, commas and full stops are
// trimmed and double blanks made single.
std::string cleanForecastCell(std::string text);

// Currency cells: likewise, with bold tags and every "&nbsp;" removed too.
std::string cleanCurrencyCell(std::string text);

} // namespace nimbra::forecast
