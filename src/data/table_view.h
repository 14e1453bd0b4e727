// A view: the rows of one table, filtered and ordered, with a cursor. The
// grids of the main window show views, and a distribution walks the
// subscriber view with first()/next()/eof() and reads the current row by
// column name. Rows added through a view are placed at its end (the view is
// not re-sorted until it is opened again), so a cursor keeps its place.
//
// Opening a view reads only the order of its rows (their row numbers); the
// rows themselves are read from the table in blocks when first asked for,
// and only a few blocks are kept. So a grid over a season's call log opens
// quickly and its memory does not grow with the log. A block read again
// shows what the table holds then.
//
//   TableView subscribers(db, "UserList", "Phone");
//   subscribers.open();
//   for (subscribers.first(); !subscribers.eof(); subscribers.next())
//       use(subscribers.value("PHONE").toText());
#pragma once

#include "database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nimbra::data {

class TableView {
public:
    // Told before and after every change of the view's rows (the Qt models listen).
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void aboutToReset() {}
        virtual void viewReset() = 0;                     // opened, closed or re-read
        virtual void aboutToAppend(int /*first*/, int /*last*/) {}
        virtual void rowsAppended(int first, int last) = 0;
        virtual void rowChanged(int row) = 0;
        virtual void aboutToRemove(int /*row*/) {}
        virtual void rowRemoved(int row) = 0;
    };

    TableView(Database& db, std::string table, std::string orderBy);

    Database& database() const { return db_; }
    const std::string& table() const { return table_; }
    // Only rows matching `where` (an SQL condition with ? for `params`); empty: all rows.
    void setFilter(std::string where, Params params = {});
    void setOrderBy(std::string orderBy) { orderBy_ = std::move(orderBy); }
    // The view's statement for `columns` ("select COLUMNS from T where ... order by ...");
    // the view runs it for the rowids of its rows.
    std::string statement(std::string_view columns = "*") const;

    // Runs the statement; the cursor stands on the first row.
    void open();
    void close();
    bool isOpen() const { return open_; }

    int rowCount() const { return int(rowids_.size()); }
    const std::vector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(std::string_view column) const;
    // A row's value (its block is read when not kept). Throws DataError for
    // an unknown column or a failed read.
    Value at(int row, int column) const;
    Value at(int row, std::string_view column) const;

    // Cursor: position of the current row (-1 when the view is empty); eof()
    // turns true when next() is called on the last row.
    int position() const { return position_; }
    bool eof() const { return eof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    // The current row's value of `column` (null when the view is empty).
    Value value(std::string_view column) const;

    // Values a new row starts with, applied by newRecord().
    void setNewRowDefaults(std::function<void(Record&)> defaults) { defaults_ = std::move(defaults); }
    // Runs before any row is stored (new or changed), with the whole row.
    void setBeforeStore(std::function<void(Database&, Record&)> rule) { beforeStore_ = std::move(rule); }
    // Every column empty, then the new-row defaults.
    Record newRecord() const;
    // A row's values by column name.
    Record rowRecord(int row) const;

    // Stores a new row; it becomes the last row of the view and the current one.
    int append(Record record);
    // Stores changed values of a row (other columns keep theirs).
    void update(int row, const Record& changes);
    // Deletes a row from the table and the view.
    void remove(int row);

    void setListener(Listener* listener) { listener_ = listener; }

    // Rows read in one statement, and how many such blocks are kept.
    static constexpr int kBlockRows = 128;
    static constexpr int kKeptBlocks = 32;
    // Blocks kept now (for tests and benchmarks).
    int keptBlocks() const { return int(blocks_.size()); }

private:
    struct Block {
        int first = 0;                          // the view's row number of rows[0]
        std::vector<std::vector<Value>> rows;
        std::uint64_t lastUse = 0;
    };

    std::vector<Value> readRow(long long rowid);
    void store(Record& record, long long rowid);
    // The values of a row, reading its block when needed; valid until the
    // next call.
    const std::vector<Value>& rowValues(int row) const;
    Block readBlock(int first) const;
    // Puts a re-read row into its kept block, if any (`row` may be one past
    // the block's last row: an appended row).
    void keepRow(int row, std::vector<Value> values);
    // Forgets the kept rows from `row` on.
    void forgetFrom(int row);

    Database& db_;
    std::string table_;
    std::string orderBy_;
    std::string where_;
    Params params_;
    bool open_ = false;
    std::vector<FieldDef> fields_;
    std::vector<long long> rowids_;             // the table's row numbers, in the view's order
    mutable std::vector<Block> blocks_;         // at most kKeptBlocks, least used dropped first
    mutable std::uint64_t useCount_ = 0;
    int position_ = -1;
    bool eof_ = true;
    std::function<void(Record&)> defaults_;
    std::function<void(Database&, Record&)> beforeStore_;
    Listener* listener_ = nullptr;
};

} // namespace nimbra::data
