/*
 * Runs SQL through an in-memory SQLite connection whose tables are all dbf virtual tables over
 * files in one folder, attached on demand. prepare catches SQLite's "no such table" errors,
 * attaches the named file and retries, so callers never open tables themselves. Two functions are
 * registered: a like that folds Cyrillic as well as Latin case, and a len counting characters.
 * query holds all rows in memory and gives each column a FieldDef, declared or guessed from its
 * values; selectInto builds on that to create a new table file and copy rows into it. closeTable,
 * dropTable and renameTable keep the attached SQL tables and the files on disk in step.
 */
#include "database.h"

#include "common/cp1251.h"
#include "dbf_vtab.h"
#include "sql_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

namespace nimbra::data {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The size test means ".dbf" alone is not taken as a name already ending in .dbf; the comparison
// goes through sameName.
bool endsWithDbf(std::string_view name)
{
    return name.size() > 4 && sameName(name.substr(name.size() - 4), ".dbf");
}

// len(x): the number of characters of x's text; null for null.
void lenFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A null argument gives null, as SQLite's own length() does.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    long long chars = 0;
    // Counts lead bytes only: "Петров" is 12 bytes and gives 6.
    for (int i = 0; i < bytes; ++i)
        if ((text[i] & 0xC0) != 0x80)
            ++chars;
    sqlite3_result_int64(ctx, chars);
}

// Decodes UTF-8 into code points folded to lower case (Latin and Cyrillic
// letters), as the search of names needs; a malformed byte stands for itself.
std::u32string foldedText(const unsigned char* p, int bytes)
{
    std::u32string out;
    out.reserve(size_t(bytes));
    for (int i = 0; i < bytes;) {
        char32_t c = p[i];
        // The lead byte gives the number of continuation bytes: 0xF0 and above three, 0xE0 two,
        // 0xC0 one, anything lower none.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A sequence cut off by the end of the text is not decoded; its lead byte is kept as a
        // code point of its own.
        if (extra && i + extra < bytes) {
            // Keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte, 0x07 for
            // four-byte sequences.
            c &= 0x3F >> extra;
            for (int k = 1; k <= extra; ++k)
                c = (c << 6) | (p[i + k] & 0x3F);
        } else {
            extra = 0;
        }
        i += extra + 1;
        // A..Z move up 32; А..Я (U+0410..U+042F) move up 0x20 to а..я; U+0400..U+040F move up
        // 0x50, so Ё (U+0401) becomes ё (U+0451).
        if (c >= 'A' && c <= 'Z')
            c += 32;
        else if (c >= 0x410 && c <= 0x42F)
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40F)
            c += 0x50;
        out.push_back(c);
    }
    return out;
}

// Matches a LIKE pattern (% any run, _ one character, `escape` makes the next
// character literal) against a text, both already folded.
bool likeMatch(const std::u32string& pattern, const std::u32string& text, char32_t escape)
{
    // Greedy matching with one backtrack point: starP is the pattern position just after the last
    // % seen, starT the text position that % last started from. Trace: pattern "a%c", text "abc":
    // a matches; % sets starP 2, starT 1; c fails against b, so the % takes b and t moves to 2; c
    // matches; p reaches 3, the pattern's end, giving true.
    size_t p = 0, t = 0, starP = std::u32string::npos, starT = 0;
    while (t < text.size()) {
        // A % first matches nothing; later mismatches make it take one more character at a time.
        if (p < pattern.size() && pattern[p] == U'%') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            char32_t want = pattern[p];
            size_t step = 1;
            bool any = want == U'_';
            // The escape character followed by anything matches that character literally, even %
            // or _.
            if (escape && want == escape && p + 1 < pattern.size()) {
                want = pattern[p + 1];
                step = 2;
                any = false;
            }
            if (any || want == text[t]) {
                p += step;
                ++t;
                continue;
            }
        }
        // With no % behind, a mismatch or a finished pattern with text left is final; otherwise
        // retry with the last % covering one more text character.
        if (starP == std::u32string::npos)
            return false;
        p = starP;
        t = ++starT;
    }
    // Trailing %s match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == U'%')
        ++p;
    return p == pattern.size();
}

// like(pattern, text[, escape]): SQL LIKE that ignores the case of Latin and
// Cyrillic letters alike (SQLite's own ignores only Latin case).
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Any null argument makes the result null, as with SQLite's own LIKE.
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    auto folded = [&](int i) {
        const auto* text = sqlite3_value_text(argv[i]);
        return foldedText(text, sqlite3_value_bytes(argv[i]));
    };
    char32_t escape = 0;
    // The three-argument form serves LIKE ... ESCAPE; the escape is folded like the pattern so it
    // still compares equal.
    if (argc == 3) {
        const std::u32string e = folded(2);
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    // The pattern comes first, as in SQLite's like(X, Y), which is "Y LIKE X".
    sqlite3_result_int(ctx, likeMatch(folded(0), folded(1), escape) ? 1 : 0);
}

// Values that are neither integer, real nor text bind as NULL; SQLITE_TRANSIENT has SQLite copy
// the text, so the Value need not outlive the statement.
void bind(sqlite3_stmt* s, int index, const Value& v)
{
    if (v.isInteger())
        sqlite3_bind_int64(s, index, v.toInt());
    else if (v.isReal())
        sqlite3_bind_double(s, index, v.toDouble());
    else if (v.isText())
        sqlite3_bind_text(s, index, v.text().data(), int(v.text().size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, index);
}

// A BLOB comes back as a text Value of its bytes; NULL and any other type give a null Value.
Value columnValue(sqlite3_stmt* s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return Value(std::string(text ? text : "", size_t(sqlite3_column_bytes(s, i))));
    }
    default: return {};
    }
}

// The field a computed column needs for its values: whole numbers, real
// numbers or text as wide as the longest value.
FieldDef guessField(const std::string& name, const std::vector<std::vector<Value>>& rows, size_t column)
{
    // Width starts at 1, so an all-null or all-empty column still gets a valid width; it is
    // measured in Windows-1251 bytes, the form stored in the file.
    bool anyText = false, anyReal = false;
    size_t width = 1;
    for (const auto& row : rows) {
        const Value& v = row[column];
        anyText = anyText || v.isText();
        anyReal = anyReal || v.isReal();
        width = std::max(width, utf8ToCp1251(v.toText()).size());
    }
    FieldDef f;
    f.name = name;
    // Any text value makes the column text, capped at 254; otherwise any real makes it Number
    // 20.4; otherwise, all-null columns included, Integer 11.
    if (anyText) {
        f.type = FieldType::Text;
        f.width = int(std::min<size_t>(width, 254));
    } else if (anyReal) {
        f.type = FieldType::Number;
        f.width = 20;
        f.decimals = 4;
    } else {
        f.type = FieldType::Integer;
        f.width = 11;
    }
    return f;
}

} // namespace

int QueryResult::columnIndex(std::string_view name) const
{
    // The first matching column wins when names repeat.
    for (size_t i = 0; i < columns.size(); ++i)
        if (sameName(columns[i].name, name))
            return int(i);
    return -1;
}

const Value& QueryResult::value(size_t row, std::string_view column) const
{
    const int i = columnIndex(column);
    if (i < 0)
        throw DataError("нет столбца " + std::string(column));
    // rows.at throws std::out_of_range for a row past the end.
    return rows.at(row)[size_t(i)];
}

Database::Database(std::filesystem::path folder, Access access)
    : folder_(std::move(folder)), access_(access), registry_(std::make_unique<DbfRegistry>())
{
    // Every table file this engine opens is opened with this access.
    registry_->access = access == Access::ReadOnly ? DbfTable::Access::ReadOnly : DbfTable::Access::ReadWrite;
    // The in-memory database holds no tables of its own; every table is a temp virtual table over
    // a file.
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // On failure SQLite may still return a handle that needs closing; a null handle means
        // memory ran out.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw DataError("SQLite не запускается: " + why);
    }
    registerDbfModule(db_, registry_.get());
    // Defining like() for two and three arguments replaces what SQLite's LIKE operator calls, so
    // every LIKE in a statement uses the folding matcher.
    sqlite3_create_function(db_, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "len", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, lenFunction, nullptr, nullptr);
}

Database::~Database()
{
    sqlite3_close_v2(db_); // disconnects every table, which closes the files
}

// The context, when given, is appended in brackets; the function always throws.
void Database::fail(std::string_view context) const
{
    std::string message = sqlite3_errmsg(db_);
    if (!context.empty())
        message += " [" + std::string(context) + "]";
    throw DataError(message);
}

std::filesystem::path Database::tableFile(std::string_view table) const
{
    // The exact spelling is tried first; failing that, the folder is scanned for a
    // case-insensitive match, so "userlist" finds "UserList.DBF". A directory error only stops the
    // scan, and the exact path is returned for a file not yet there.
    const std::string name = endsWithDbf(table) ? std::string(table) : std::string(table) + ".dbf";
    std::filesystem::path exact = folder_ / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec))
        return exact;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
        if (sameName(entry.path().filename().string(), name))
            return entry.path();
    return exact;
}

bool Database::tableExists(std::string_view table) const
{
    std::error_code ec;
    return std::filesystem::is_regular_file(tableFile(table), ec);
}

void Database::attach(const std::string& name)
{
    // Names with a slash or backslash are refused, so every table is a file directly in the
    // folder.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        throw DataError("Недопустимое имя таблицы: " + name);
    if (!tableExists(name))
        throw DataError("Таблица " + name + " не найдена (нет файла " + tableFile(name).filename().string() + ")");
    // The file path goes to the dbf module as a quoted literal; the SQL name is created in the
    // temp schema.
    const std::string sql = "CREATE VIRTUAL TABLE temp." + quoteIdentifier(name) + " USING dbf("
        + quoteLiteral(tableFile(name).string()) + ")";
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw DataError(message);
    }
}

// Handles only SQLite's "no such table: NAME" message, stripping a "temp." or "main." prefix; any
// other message gives false. attach throws when no such file exists.
bool Database::attachNamedIn(const std::string& message)
{
    static const std::string prefix = "no such table: ";
    if (message.rfind(prefix, 0) != 0)
        return false;
    std::string name = message.substr(prefix.size());
    if (name.rfind("temp.", 0) == 0 || name.rfind("main.", 0) == 0)
        name = name.substr(5);
    attach(name);
    return true;
}

sqlite3_stmt* Database::prepare(std::string_view sql, const Params& params)
{
    sqlite3_stmt* s = nullptr;
    // Each failed prepare names one missing table, so a join of CallList and UserList attaches
    // CallList on the first try, UserList on the second and prepares on the third. After 16
    // attaches the error is thrown.
    for (int attempt = 0;; ++attempt) {
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &s, &tail) == SQLITE_OK)
            break;
        const std::string message = sqlite3_errmsg(db_);
        if (attempt >= 16 || !attachNamedIn(message))
            throw DataError(message);
    }
    // The guard finalizes the statement if any check below throws.
    Statement guard(s);
    // SQLite gives a null statement for text with only whitespace or comments.
    if (!s)
        throw DataError("Пустой запрос");
    if (int(params.size()) != sqlite3_bind_parameter_count(s))
        throw DataError("Запрос ждёт " + std::to_string(sqlite3_bind_parameter_count(s)) + " параметров, передано "
                        + std::to_string(params.size()));
    // sqlite3_stmt_readonly lets a read-only engine refuse any writing statement before a step
    // runs.
    if (readOnly() && !sqlite3_stmt_readonly(s))
        throw DataError("Таблицы открыты только для чтения");
    // SQLite numbers parameters from 1.
    for (size_t i = 0; i < params.size(); ++i)
        bind(s, int(i) + 1, params[i]);
    // The caller takes ownership, and each caller wraps it in a Statement again.
    return guard.release();
}

int Database::execute(std::string_view sql, const Params& params)
{
    Statement s(prepare(sql, params));
    int rc;
    // Any rows produced are stepped through and discarded.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail({});
    return sqlite3_changes(db_);
}

QueryResult Database::query(std::string_view sql, const Params& params)
{
    Statement s(prepare(sql, params));
    QueryResult result;
    const int n = sqlite3_column_count(s.get());
    // Columns taken straight from a table carry a declared type that parseFieldType turns into a
    // FieldDef; computed ones such as max() have none and are guessed once all rows are read.
    std::vector<bool> declared(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        FieldDef f;
        const char* decl = sqlite3_column_decltype(s.get(), i);
        if (auto parsed = decl ? parseFieldType(decl) : std::nullopt) {
            f = *parsed;
            declared[size_t(i)] = true;
        }
        // The name as SQLite reports it, an alias when the select gives one.
        f.name = sqlite3_column_name(s.get(), i);
        result.columns.push_back(f);
    }
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            row.push_back(columnValue(s.get(), i));
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail({});
    // Guessing waits until here because guessField scans every row's value.
    for (int i = 0; i < n; ++i)
        if (!declared[size_t(i)])
            result.columns[size_t(i)] = guessField(result.columns[size_t(i)].name, result.rows, size_t(i));
    return result;
}

Value Database::queryValue(std::string_view sql, const Params& params)
{
    Statement s(prepare(sql, params));
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_count(s.get()) > 0 ? columnValue(s.get(), 0) : Value();
    if (rc != SQLITE_DONE)
        fail({});
    return {};
}

std::vector<long long> Database::queryIntegers(std::string_view sql, const Params& params)
{
    Statement s(prepare(sql, params));
    std::vector<long long> values;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        values.push_back(sqlite3_column_int64(s.get(), 0));
    if (rc != SQLITE_DONE)
        fail({});
    return values;
}

void Database::createTable(std::string_view table, std::string_view columns)
{
    // The check is on the file, so createTable never replaces an existing table; a bad column list
    // is reported with the table's name.
    if (tableExists(table))
        throw DataError("Таблица " + std::string(table) + " уже существует");
    std::vector<FieldDef> fields;
    try {
        fields = parseColumnList(columns);
    } catch (const std::invalid_argument& e) {
        throw DataError("Таблица " + std::string(table) + ": " + e.what());
    }
    std::string sql = "CREATE VIRTUAL TABLE temp." + quoteIdentifier(table) + " USING dbf("
        + quoteLiteral((folder_ / (endsWithDbf(table) ? std::string(table) : std::string(table) + ".dbf")).string());
    for (const auto& f : fields) {
        std::string type = declaredType(f);
        sql += ", " + quoteIdentifier(f.name) + " " + type;
    }
    sql += ")";
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw DataError(message);
    }
}

std::vector<FieldDef> Database::columns(std::string_view table)
{
    // The registry is keyed by lower-case name; a table not yet open is attached first.
    auto it = registry_->tables.find(lowerName(table));
    if (it == registry_->tables.end()) {
        attach(std::string(table));
        it = registry_->tables.find(lowerName(table));
    }
    return it->second->fields();
}

void Database::closeTable(std::string_view table)
{
    // Every SQL name open on the same file is closed.
    std::error_code ec;
    // Comparing canonical file paths catches other SQL names open on the same file, such as
    // UserList and "UserList.dbf"; the name test also catches a table whose file is gone.
    const auto file = std::filesystem::weakly_canonical(tableFile(table), ec);
    std::vector<std::string> names;
    for (const auto& [name, t] : registry_->tables) {
        std::error_code ec2;
        if (name == lowerName(table) || std::filesystem::weakly_canonical(t->path(), ec2) == file)
            names.push_back(name);
    }
    // Names are collected first and dropped afterwards, so the loop over the registry finishes
    // before any table is dropped.
    for (const auto& name : names) {
        const std::string sql = "DROP TABLE temp." + quoteIdentifier(name);
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string message = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw DataError("Таблица " + name + " не закрывается: " + message);
        }
    }
}

void Database::dropTable(std::string_view table)
{
    if (readOnly())
        throw DataError("Таблицы открыты только для чтения");
    // The table is closed first, since an open file stays locked; a file that is not there is not
    // an error.
    closeTable(table);
    std::error_code ec;
    const auto file = tableFile(table);
    if (std::filesystem::exists(file, ec) && !std::filesystem::remove(file, ec))
        throw DataError("Файл " + file.filename().string() + " не удаляется: " + ec.message());
}

void Database::renameTable(std::string_view from, std::string_view to)
{
    if (readOnly())
        throw DataError("Таблицы открыты только для чтения");
    // Both are closed so neither file is held open; the source is checked only after closing, and
    // the target's file is deleted so rename replaces it.
    closeTable(from);
    closeTable(to);
    const auto source = tableFile(from);
    if (!tableExists(from))
        throw DataError("Таблица " + std::string(from) + " не найдена");
    dropTable(to);
    const auto target = tableFile(to);
    std::error_code ec;
    std::filesystem::rename(source, target, ec);
    if (ec)
        throw DataError("Файл " + source.filename().string() + " не переименовывается в " + target.filename().string()
                        + ": " + ec.message());
}

void Database::selectInto(std::string_view table, std::string_view select, const Params& params,
                          const std::vector<FieldDef>& hints)
{
    // The whole result is read into memory before the new table is created.
    QueryResult result = query(select, params);
    std::string columns;
    std::vector<std::string> used;
    for (size_t i = 0; i < result.columns.size(); ++i) {
        FieldDef f = result.columns[i];
        // A hint with the same name supplies the type, width and decimals, while the query's
        // column name is kept; with two matching hints the later one wins.
        for (const auto& hint : hints)
            if (sameName(hint.name, f.name)) {
                const std::string name = f.name;
                f = hint;
                f.name = name;
            }
        // dBASE names: upper case, at most 10 characters, each once.
        std::string name = upperName(f.name);
        const auto dot = name.rfind('.');
        if (dot != std::string::npos)
            name = name.substr(dot + 1);
        name = name.substr(0, 10);
        for (int n = 1; std::find(used.begin(), used.end(), name) != used.end(); ++n)
            name = name.substr(0, 8) + "_" + std::to_string(n);
        used.push_back(name);
        // A text column must be at least one character wide.
        if (f.type == FieldType::Text && f.width < 1)
            f.width = 1;
        columns += (i ? ", " : "") + name + " " + declaredType(f);
    }
    createTable(table, columns);
    try {
        std::string insert = "insert into " + quoteIdentifier(table) + " values(";
        for (size_t i = 0; i < result.columns.size(); ++i)
            insert += i ? ",?" : "?";
        insert += ")";
        // Params of n nulls only passes prepare's parameter count check; the real values are bound
        // row by row below.
        Statement s(prepare(insert, Params(result.columns.size())));
        for (const auto& row : result.rows) {
            // Reset before rebinding so the statement runs again for the next row.
            sqlite3_reset(s.get());
            for (size_t i = 0; i < row.size(); ++i)
                bind(s.get(), int(i) + 1, row[i]);
            if (sqlite3_step(s.get()) != SQLITE_DONE)
                fail({});
        }
    } catch (...) {
        // On any failure the half-filled table is closed and its file deleted before the error
        // goes on; a failed delete is ignored.
        std::error_code ec;
        closeTable(table);
        std::filesystem::remove(tableFile(table), ec);
        throw;
    }
}

int Database::changes() const { return sqlite3_changes(db_); }
long long Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

} // namespace nimbra::data
