// The two small tokenizers that read a stretch of a page (from a "<table" to the
// last counted "/table>") into a TableStore. They do not parse HTML: they
// recognise a handful of tag beginnings and keep the text between them, and the
// stages after them rely on the exact leftovers. Both read Windows-1251 bytes.
#pragma once

#include "table_store.h"

#include <string_view>

namespace nimbra::forecast {

// The forecast page's tokenizer. `year` is the current year as four digits: a
// text broken over lines is dropped unless it begins with it (the date stamps
// of the header cells).
TableStore tokenizeForecastTables(std::string_view stretch, std::string_view year);

// The currency page's variant: tags are recognised only as the whole buffer,
// every line break empties the buffer and header cells never open a column.
TableStore tokenizeCurrencyTables(std::string_view stretch);

} // namespace nimbra::forecast
