/*
 * Keeps each table's cells in a flat vector that is allocated only when the table's first cell is
 * stored. The vector is indexed column-major, as column * kRows + row. The raise methods track
 * each table's highest row and column, and any position at or beyond the bounds only sets the
 * overflow flag.
 */
#include "table_store.h"

namespace nimbra::forecast {

namespace {
const std::string noText;
}

void TableStore::noteOverflow(int table, int column, int row)
{
    // Table -1 (before the first "<table") and negative rows or columns are
    // the tokenizer's "no cell yet", not an overflow.
    if (table >= kTables || column >= kColumns || row >= kRows)
        overflowed_ = true;
}

void TableStore::raiseRow(int table, int row)
{
    // A negative row passes this check, but it never exceeds highestRow, which starts at 0, so it
    // changes nothing.
    if (!inBounds(table) || row >= kRows) {
        noteOverflow(table, 0, row);
        return;
    }
    if (row > tables_[table].highestRow)
        tables_[table].highestRow = row;
}

void TableStore::raiseColumn(int table, int column)
{
    if (!inBounds(table) || column >= kColumns) {
        noteOverflow(table, column, 0);
        return;
    }
    if (column > tables_[table].highestColumn)
        tables_[table].highestColumn = column;
}

void TableStore::store(int table, int column, int row, std::string_view text)
{
    if (!inBounds(table) || column < 0 || row < 0 || column >= kColumns || row >= kRows) {
        noteOverflow(table, column, row);
        return;
    }
    auto& cells = tables_[table].cells;
    if (cells.empty())
        cells.resize(kColumns * kRows);
    // Column-major layout: cell (2, 5) sits at 2 * 64 + 5 = 133.
    cells[column * kRows + row].assign(text);
}

int TableStore::highestRow(int table) const
{
    // An out-of-range table reads as highest row and column 0, so tableGrid builds a 1×1 grid with
    // empty text for it.
    return inBounds(table) ? tables_[table].highestRow : 0;
}

int TableStore::highestColumn(int table) const
{
    return inBounds(table) ? tables_[table].highestColumn : 0;
}

const std::string& TableStore::text(int table, int column, int row) const
{
    if (!inBounds(table) || column < 0 || row < 0 || column >= kColumns || row >= kRows)
        return noText;
    const auto& cells = tables_[table].cells;
    return cells.empty() ? noText : cells[column * kRows + row];
}

} // namespace nimbra::forecast
