// A grid of texts (UTF-8) addressed by column and row, both from 0: the forecast
// grid, the phrase grid and the currency grid are values of this type, and the
// tabs show them.
//
// Copying a grid copies its cells only. Assigning to a grid, or calling
// notifyChanged() after changing cells with setCell(), tells the grid's
// listeners (the views on the tabs) to show the new content.
#pragma once

#include "observable.h"

#include <string>
#include <string_view>
#include <vector>

namespace nimbra::forecast {

class StringGrid : public Observable {
public:
    StringGrid() = default;
    StringGrid(int columns, int rows) { resize(columns, rows); }
    StringGrid(const StringGrid& other)
        : Observable(), columns_(other.columns_), rows_(other.rows_), cells_(other.cells_) {}
    StringGrid& operator=(const StringGrid& other);

    int columnCount() const { return columns_; }
    int rowCount() const { return rows_; }
    // Keeps the cells that lie inside the new size.
    void resize(int columns, int rows);

    // Empty for cells outside the grid.
    const std::string& cell(int column, int row) const;
    // Grows the grid when the cell lies outside it. Does not notify.
    void setCell(int column, int row, std::string text);

    // The cells row by row (for printing and JSON).
    std::vector<std::vector<std::string>> rowsOfCells() const;

    bool operator==(const StringGrid& other) const
    {
        return columns_ == other.columns_ && rows_ == other.rows_ && cells_ == other.cells_;
    }

private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::string> cells_; // row-major
};

} // namespace nimbra::forecast
