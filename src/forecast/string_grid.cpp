/*
 * Holds a grid's texts in one row-major vector of columns_ × rows_ strings. resize rebuilds that
 * vector and keeps the overlapping block, setCell grows it on demand, and cell and rowsOfCells
 * read it. Only assignment notifies listeners; every other change leaves that to the caller.
 */
#include "string_grid.h"

#include <algorithm>
#include <cstddef>

namespace nimbra::forecast {

namespace {
const std::string noText;
}

StringGrid& StringGrid::operator=(const StringGrid& other)
{
    if (this != &other) {
        columns_ = other.columns_;
        rows_ = other.rows_;
        cells_ = other.cells_;
    }
    // This runs even on self-assignment, so assigning a grid to itself refreshes its views. The
    // Observable base, and so the listener list, is left untouched.
    notifyChanged();
    return *this;
}

void StringGrid::resize(int columns, int rows)
{
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    if (columns == columns_ && rows == rows_)
        return;
    // Cells are moved into place one by one because the index r * columns + c changes with the
    // column count. Growing from 2 to 3 columns moves cell (1,1) from index 3 to index 4.
    std::vector<std::string> cells(static_cast<size_t>(columns) * rows);
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(columns, columns_); ++c)
            cells[static_cast<size_t>(r) * columns + c] = std::move(cells_[static_cast<size_t>(r) * columns_ + c]);
    cells_.swap(cells);
    columns_ = columns;
    rows_ = rows;
}

const std::string& StringGrid::cell(int column, int row) const
{
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_)
        return noText;
    return cells_[static_cast<size_t>(row) * columns_ + column];
}

void StringGrid::setCell(int column, int row, std::string text)
{
    // Negative positions are ignored. An outside position grows the grid just enough to cover it,
    // so setCell(4, 0, …) on a 2×3 grid makes it 5×3.
    if (column < 0 || row < 0)
        return;
    if (column >= columns_ || row >= rows_)
        resize(std::max(columns_, column + 1), std::max(rows_, row + 1));
    cells_[static_cast<size_t>(row) * columns_ + column] = std::move(text);
}

std::vector<std::vector<std::string>> StringGrid::rowsOfCells() const
{
    std::vector<std::vector<std::string>> out(rows_);
    for (int r = 0; r < rows_; ++r)
        out[r].assign(cells_.begin() + static_cast<std::ptrdiff_t>(r) * columns_,
                      cells_.begin() + static_cast<std::ptrdiff_t>(r + 1) * columns_);
    return out;
}

} // namespace nimbra::forecast
