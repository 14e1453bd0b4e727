// What the tokenizers collect: up to 16 tables of 64 columns by 64 rows of
// texts, all empty at the start, with each table's highest row and column
// numbers (starting at 0). Nothing beyond these bounds is kept; the store
// remembers that something was dropped so the stage can say so in the log.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::forecast {

class TableStore {
public:
    static constexpr int kTables = 16;
    static constexpr int kColumns = 64;
    static constexpr int kRows = 64;

    void raiseRow(int table, int row);
    void raiseColumn(int table, int column);
    void store(int table, int column, int row, std::string_view text);

    int highestRow(int table) const;
    int highestColumn(int table) const;
    // The text of a cell; empty for cells never stored or out of bounds.
    const std::string& text(int table, int column, int row) const;

    // True when a table, column or row beyond the bounds was met.
    bool overflowed() const { return overflowed_; }

private:
    struct Table {
        int highestRow = 0;
        int highestColumn = 0;
        std::vector<std::string> cells; // kColumns * kRows once something is stored
    };
    bool inBounds(int table) const { return table >= 0 && table < kTables; }
    void noteOverflow(int table, int column, int row);

    std::array<Table, kTables> tables_;
    bool overflowed_ = false;
};

} // namespace nimbra::forecast
