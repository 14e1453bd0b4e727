// The table a stage takes out of the tokenizer's store, as a grid: one column
// per table column and one row per table row, each text cleaned and turned
// into UTF-8.
#pragma once

#include "string_grid.h"
#include "table_store.h"

#include <string>

namespace nimbra::forecast {

using CellCleaning = std::string (*)(std::string);

StringGrid tableGrid(const TableStore& store, int table, CellCleaning clean);

} // namespace nimbra::forecast
