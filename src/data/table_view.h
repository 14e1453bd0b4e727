// A view: the rows of one table, filtered and ordered, held in memory with a
// cursor. The grids of the main window show views, and a distribution walks
// the subscriber view with first()/next()/eof() and reads the current row by
// column name. Rows added through a view are placed at its end (the view is
// not re-sorted until it is opened again), so a cursor keeps its place.
//
//   TableView subscribers(db, "UserList", "Phone");
//   subscribers.open();
//   for (subscribers.first(); !subscribers.eof(); subscribers.next())
//       use(subscribers.value("PHONE").toText());
#pragma once

#include "database.h"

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
    // The statement the view runs ("select * from T where ... order by ...").
    std::string statement() const;

    // Runs the statement; the cursor stands on the first row.
    void open();
    void close();
    bool isOpen() const { return open_; }

    int rowCount() const { return int(rows_.size()); }
    const std::vector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(std::string_view column) const;
    const Value& at(int row, int column) const { return rows_[size_t(row)][size_t(column)]; }
    // Throws DataError for an unknown column.
    const Value& at(int row, std::string_view column) const;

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
    const Value& value(std::string_view column) const;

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

private:
    std::vector<Value> readRow(long long rowid);
    void store(Record& record, long long rowid);

    Database& db_;
    std::string table_;
    std::string orderBy_;
    std::string where_;
    Params params_;
    bool open_ = false;
    std::vector<FieldDef> fields_;
    std::vector<long long> rowids_;
    std::vector<std::vector<Value>> rows_;
    int position_ = -1;
    bool eof_ = true;
    std::function<void(Record&)> defaults_;
    std::function<void(Database&, Record&)> beforeStore_;
    Listener* listener_ = nullptr;
};

} // namespace nimbra::data
