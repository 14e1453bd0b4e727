#include "table_view.h"

#include "sql_text.h"

#include <algorithm>
#include <unordered_map>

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

std::string TableView::statement(std::string_view columns) const
{
    std::string sql = "select " + std::string(columns) + " from " + quoteIdentifier(table_);
    if (!where_.empty())
        sql += "\nwhere " + where_;
    if (!orderBy_.empty())
        sql += "\norder by " + orderBy_;
    return sql;
}

void TableView::open()
{
    std::vector<long long> rowids = db_.queryIntegers(statement("rowid"), params_);
    QueryResult shape = db_.query("select * from " + quoteIdentifier(table_) + " limit 0");
    if (listener_)
        listener_->aboutToReset();
    fields_ = std::move(shape.columns);
    rowids_ = std::move(rowids);
    blocks_.clear();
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
    rowids_.clear();
    blocks_.clear();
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

Value TableView::at(int row, int column) const
{
    return rowValues(row).at(size_t(column));
}

Value TableView::at(int row, std::string_view column) const
{
    const int i = fieldIndex(column);
    if (i < 0)
        throw DataError("В таблице " + table_ + " нет столбца " + std::string(column));
    return rowValues(row)[size_t(i)];
}

const std::vector<Value>& TableView::rowValues(int row) const
{
    if (row < 0 || row >= rowCount())
        throw DataError("Таблица " + table_ + ": нет строки " + std::to_string(row + 1));
    const int first = row / kBlockRows * kBlockRows;
    auto kept = std::find_if(blocks_.begin(), blocks_.end(), [first](const Block& b) { return b.first == first; });
    if (kept == blocks_.end()) {
        Block block = readBlock(first);
        if (int(blocks_.size()) >= kKeptBlocks)
            blocks_.erase(std::min_element(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
                return a.lastUse < b.lastUse;
            }));
        blocks_.push_back(std::move(block));
        kept = blocks_.end() - 1;
    }
    kept->lastUse = ++useCount_;
    return kept->rows.at(size_t(row - first));
}

TableView::Block TableView::readBlock(int first) const
{
    const int last = std::min(first + kBlockRows, rowCount());
    std::string sql = "select rowid as \"rowid\", * from " + quoteIdentifier(table_) + " where rowid in (";
    Params params;
    std::unordered_map<long long, int> slot; // table row number -> place in the block
    for (int r = first; r < last; ++r) {
        sql += r == first ? "?" : ",?";
        params.emplace_back(rowids_[size_t(r)]);
        slot.emplace(rowids_[size_t(r)], r - first);
    }
    sql += ")";
    QueryResult read = db_.query(sql, params);
    Block block;
    block.first = first;
    // A row deleted by a statement elsewhere since the view was opened shows empty.
    block.rows.assign(size_t(last - first), std::vector<Value>(fields_.size()));
    for (auto& row : read.rows) {
        const auto place = slot.find(row[0].toInt());
        if (place == slot.end() || row.size() != fields_.size() + 1)
            continue;
        row.erase(row.begin());
        block.rows[size_t(place->second)] = std::move(row);
    }
    return block;
}

void TableView::keepRow(int row, std::vector<Value> values)
{
    for (Block& b : blocks_) {
        const int offset = row - b.first;
        if (offset >= 0 && offset < int(b.rows.size()))
            b.rows[size_t(offset)] = std::move(values);
        else if (offset == int(b.rows.size()) && offset < kBlockRows)
            b.rows.push_back(std::move(values));
        else
            continue;
        return;
    }
}

void TableView::forgetFrom(int row)
{
    std::erase_if(blocks_, [row](const Block& b) { return b.first + int(b.rows.size()) > row; });
}

void TableView::first()
{
    position_ = rowids_.empty() ? -1 : 0;
    eof_ = rowids_.empty();
}

void TableView::last()
{
    position_ = rowCount() - 1;
    eof_ = rowids_.empty();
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
    eof_ = rowids_.empty();
}

void TableView::moveTo(int row)
{
    if (rowids_.empty())
        return;
    position_ = std::clamp(row, 0, rowCount() - 1);
    eof_ = false;
}

Value TableView::value(std::string_view column) const
{
    if (position_ < 0)
        return {};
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
    const std::vector<Value>& values = rowValues(row);
    Record record;
    for (size_t i = 0; i < fields_.size(); ++i)
        record.emplace_back(fields_[i].name, values[i]);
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
    rowids_.push_back(rowid);
    const int row = rowCount() - 1;
    keepRow(row, std::move(stored));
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
    keepRow(row, readRow(rowids_[size_t(row)]));
    if (listener_)
        listener_->rowChanged(row);
}

void TableView::remove(int row)
{
    db_.execute("delete from " + quoteIdentifier(table_) + " where rowid = ?", {rowids_.at(size_t(row))});
    if (listener_)
        listener_->aboutToRemove(row);
    rowids_.erase(rowids_.begin() + row);
    forgetFrom(row);
    if (position_ >= rowCount())
        position_ = rowCount() - 1;
    eof_ = rowids_.empty();
    if (listener_)
        listener_->rowRemoved(row);
}

} // namespace nimbra::data
