// The data engine: SQLite over the dBASE tables of one folder.
//
// Every table is a file NAME.dbf in the folder (found without regard to the
// case of its name). A statement may name any table whose file exists; the file
// is opened the first time a statement names it and stays open (and locked)
// until closeTable() or the end of the Database. A file name with its
// extension is a table name too: select * from "UserList_.dbf".
//
// Statements are SQLite's dialect; values from outside are always bound as
// parameters (?), never written into the text. Dates are whole day numbers
// counted from 30 December 1899 (common/day_numbers.h), logical values 1 and 0
// (TRUE/FALSE), so "CallDate < 46000" and "Success = TRUE" work as written.
// The function len(x) gives the length of a value's text in characters.
//
//   Database db(folder);
//   db.createTable("Curr", "GetAt string(19), CurrFor date, KodeN string(3), ...");
//   db.execute("insert into Curr(GetAt, CurrFor, KodeC, Numb, Curr) values(?,?,?,?,?)",
//              {"2026-12-15 09:30:00", dayNumber(2026, 12, 15), "USD", "1", "92,1234"});
//   Value latest = db.queryValue("select max(CurrFor) from Curr");
//   QueryResult rows = db.query("select * from Curr where CurrFor = ? order by ValName", {latest});
//
// Values given as text are converted to the column's type when stored (numbers
// with a decimal point or comma, dates as YYYY-MM-DD or DD.MM.YYYY, logical
// True/False); a value that does not convert or fit fails the statement with
// DataError. Writes go to the file at once; there is no rollback.
#pragma once

#include "field_def.h"
#include "value.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nimbra::data {

struct DbfRegistry;

// An error of the data engine or of a table file; the text is for the operator.
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows of a query, held in memory.
struct QueryResult {
    std::vector<FieldDef> columns;          // names as the engine reports them; types from the tables
    std::vector<std::vector<Value>> rows;

    // Column number by name, ignoring case; -1 when absent.
    int columnIndex(std::string_view name) const;
    // The value of `column` in `row`; throws DataError for an unknown column.
    const Value& value(size_t row, std::string_view column) const;
};

class Database {
public:
    enum class Access { ReadWrite, ReadOnly };

    // Opens the engine on a folder; no table file is touched yet.
    explicit Database(std::filesystem::path folder, Access access = Access::ReadWrite);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    bool readOnly() const { return access_ == Access::ReadOnly; }

    // The file of a table: NAME.dbf (or NAME itself when it ends in .dbf),
    // matched without regard to case; the plain name when no file exists.
    std::filesystem::path tableFile(std::string_view table) const;
    bool tableExists(std::string_view table) const;
    // Creates NAME.dbf with the columns of a list such as
    // "UIN int,Phone string(32), UserName string(32), FreeTo date, Active bit".
    void createTable(std::string_view table, std::string_view columns);
    // The columns of a table (opening it if needed).
    std::vector<FieldDef> columns(std::string_view table);
    // Closes a table's file (it stays on disk); nothing when it is not open.
    void closeTable(std::string_view table);
    // Closes and deletes a table's file; nothing when it does not exist.
    void dropTable(std::string_view table);
    // Closes both tables and renames the file of `from` to `to` (replacing it).
    void renameTable(std::string_view from, std::string_view to);

    // Runs a statement without result rows; returns the number of rows changed.
    int execute(std::string_view sql, const Params& params = {});
    // Runs a query and returns all its rows.
    QueryResult query(std::string_view sql, const Params& params = {});
    // The first column of the first row, or null when there is no row.
    Value queryValue(std::string_view sql, const Params& params = {});
    // The first column of every row as a whole number, without holding the
    // rows (the views read their row order so).
    std::vector<long long> queryIntegers(std::string_view sql, const Params& params = {});
    // Makes a new table `table` from a query's rows (the "select ... into" of
    // the reports). Column types come from the tables the columns are taken
    // from; `hints` give the type of computed columns by name (others are
    // guessed from their values). Fails when the table exists.
    void selectInto(std::string_view table, std::string_view select, const Params& params = {},
                    const std::vector<FieldDef>& hints = {});
    // Number of rows changed by the last statement.
    int changes() const;
    // The rowid of the last inserted row.
    long long lastInsertRowid() const;

    sqlite3* handle() const { return db_; }

private:
    sqlite3_stmt* prepare(std::string_view sql, const Params& params);
    bool attachNamedIn(const std::string& message);
    void attach(const std::string& name);
    [[noreturn]] void fail(std::string_view context) const;

    std::filesystem::path folder_;
    Access access_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<DbfRegistry> registry_;
};

} // namespace nimbra::data
