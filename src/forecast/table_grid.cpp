/*
 * Copies one table of the store into a new grid sized by its highest column and row plus one. Each
 * cell goes through the stage's cleaning, then cp1251ToUtf8; cells never stored enter the cleaning
 * as empty text.
 */
#include "table_grid.h"

#include "common/cp1251.h"

namespace nimbra::forecast {

StringGrid tableGrid(const TableStore& store, int table, CellCleaning clean)
{
    const int columns = store.highestColumn(table) + 1;
    const int rows = store.highestRow(table) + 1;
    StringGrid grid(columns, rows);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            grid.setCell(c, r, cp1251ToUtf8(clean(store.text(table, c, r))));
    return grid;
}

} // namespace nimbra::forecast
