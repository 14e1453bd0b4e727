#include "table_view.h"

#include "sql_text.h"

#include <algorithm>

namespace nimbra::data {

TableView::TableView(Database& db, std::string table, std::string orderBy)
    : db_(db), table_(std::move(table)), orderBy_(std::move(orderBy))
{
}

void TableView::setFilter(std::string where, Params params)
{
    where_ = std::move(where);
    params_ = std::move(params);
}

std::string TableView::statement() const
{
    std::string sql = "select * from " + quoteIdentifier(table_);
    if (!where_.empty())
        sql += "\nwhere " + where_;
    if (!orderBy_.empty())
        sql += "\norder by " + orderBy_;
    return sql;
}

void TableView::open()
{
    std::string sql = "select rowid as \"rowid\", * from " + quoteIdentifier(table_);
    if (!where_.empty())
        sql += "\nwhere " + where_;
    if (!orderBy_.empty())
        sql += "\norder by " + orderBy_;
    QueryResult result = db_.query(sql, params_);
    if (listener_)
        listener_->aboutToReset();
    fields_.assign(result.columns.begin() + 1, result.columns.end());
    rowids_.clear();
    rows_.clear();
    rowids_.reserve(result.rows.size());
    rows_.reserve(result.rows.size());
    for (auto& row : result.rows) {
        rowids_.push_back(row[0].toInt());
        row.erase(row.begin());
        rows_.push_back(std::move(row));
    }
    open_ = true;
    first();
    if (listener_)
        listener_->viewReset();
}

void TableView::close()
{
    if (listener_)
        listener_->aboutToReset();
    open_ = false;
    rows_.clear();
    rowids_.clear();
    position_ = -1;
    eof_ = true;
    if (listener_)
        listener_->viewReset();
}

int TableView::fieldIndex(std::string_view column) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (sameName(fields_[i].name, column))
            return int(i);
    return -1;
}

const Value& TableView::at(int row, std::string_view column) const
{
    const int i = fieldIndex(column);
    if (i < 0)
        throw DataError("В таблице " + table_ + " нет столбца " + std::string(column));
    return rows_.at(size_t(row))[size_t(i)];
}

void TableView::first()
{
    position_ = rows_.empty() ? -1 : 0;
    eof_ = rows_.empty();
}

void TableView::last()
{
    position_ = int(rows_.size()) - 1;
    eof_ = rows_.empty();
}

void TableView::next()
{
    if (position_ + 1 < rowCount())
        ++position_;
    else
        eof_ = true;
}

void TableView::prior()
{
    if (position_ > 0)
        --position_;
    eof_ = rows_.empty();
}

void TableView::moveTo(int row)
{
    if (rows_.empty())
        return;
    position_ = std::clamp(row, 0, rowCount() - 1);
    eof_ = false;
}

const Value& TableView::value(std::string_view column) const
{
    static const Value empty;
    if (position_ < 0)
        return empty;
    return at(position_, column);
}

Record TableView::newRecord() const
{
    Record record;
    for (const auto& f : fields_)
        record.emplace_back(f.name, Value());
    if (defaults_)
        defaults_(record);
    return record;
}

Record TableView::rowRecord(int row) const
{
    Record record;
    for (size_t i = 0; i < fields_.size(); ++i)
        record.emplace_back(fields_[i].name, rows_.at(size_t(row))[i]);
    return record;
}

std::vector<Value> TableView::readRow(long long rowid)
{
    QueryResult r = db_.query("select * from " + quoteIdentifier(table_) + " where rowid = ?", {rowid});
    if (r.rows.empty())
        throw DataError("Строка таблицы " + table_ + " не перечитывается");
    return std::move(r.rows.front());
}

void TableView::store(Record& record, long long rowid)
{
    if (beforeStore_)
        beforeStore_(db_, record);
    std::string columns, marks;
    Params params;
    for (const auto& [name, value] : record) {
        if (fieldIndex(name) < 0)
            throw DataError("В таблице " + table_ + " нет столбца " + name);
        if (rowid > 0) {
            columns += (columns.empty() ? "" : ", ") + quoteIdentifier(name) + " = ?";
        } else {
            columns += (columns.empty() ? "" : ", ") + quoteIdentifier(name);
            marks += marks.empty() ? "?" : ", ?";
        }
        params.push_back(value);
    }
    if (rowid > 0) {
        params.emplace_back(rowid);
        db_.execute("update " + quoteIdentifier(table_) + " set " + columns + " where rowid = ?", params);
    } else if (columns.empty()) {
        db_.execute("insert into " + quoteIdentifier(table_) + " default values", params);
    } else {
        db_.execute("insert into " + quoteIdentifier(table_) + " (" + columns + ") values(" + marks + ")", params);
    }
}

int TableView::append(Record record)
{
    if (!open_)
        throw DataError("Таблица " + table_ + " не открыта");
    store(record, 0);
    const long long rowid = db_.lastInsertRowid();
    std::vector<Value> stored = readRow(rowid);
    if (listener_)
        listener_->aboutToAppend(rowCount(), rowCount());
    rows_.push_back(std::move(stored));
    rowids_.push_back(rowid);
    const int row = rowCount() - 1;
    position_ = row;
    eof_ = false;
    if (listener_)
        listener_->rowsAppended(row, row);
    return row;
}

void TableView::update(int row, const Record& changes)
{
    Record merged = rowRecord(row);
    for (const auto& [name, value] : changes)
        setRecordValue(merged, name, value);
    store(merged, rowids_.at(size_t(row)));
    rows_[size_t(row)] = readRow(rowids_[size_t(row)]);
    if (listener_)
        listener_->rowChanged(row);
}

void TableView::remove(int row)
{
    db_.execute("delete from " + quoteIdentifier(table_) + " where rowid = ?", {rowids_.at(size_t(row))});
    if (listener_)
        listener_->aboutToRemove(row);
    rows_.erase(rows_.begin() + row);
    rowids_.erase(rowids_.begin() + row);
    if (position_ >= rowCount())
        position_ = rowCount() - 1;
    eof_ = rows_.empty();
    if (listener_)
        listener_->rowRemoved(row);
}

} // namespace nimbra::data
