#include "dbf_vtab.h"
#include "sql_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace nimbra::data {

namespace {

// One SQL table over one open file.
struct DbfVtab {
    sqlite3_vtab base;                  // must come first
    DbfRegistry* registry;              // the owner's list of open tables
    std::string key;                    // lower-case SQL name in the registry
    std::unique_ptr<DbfTable> table;    // the open file
};

// A scan: either every record in order, or a list of record numbers.
struct DbfCursor {
    sqlite3_vtab_cursor base;           // must come first
    std::vector<int> list;              // records to visit when useList
    bool useList = false;
    size_t listPos = 0;                 // position in list
    int record = 0;                     // current record of a full scan
};

enum IndexPlan { kFullScan = 0, kRowid = 1, kFieldBase = 2 };

DbfVtab* vtabOf(sqlite3_vtab* v) { return reinterpret_cast<DbfVtab*>(v); }
DbfCursor* cursorOf(sqlite3_vtab_cursor* c) { return reinterpret_cast<DbfCursor*>(c); }
DbfTable& tableOf(sqlite3_vtab_cursor* c) { return *vtabOf(c->pVtab)->table; }

// Removes SQL quotes ('..', "..", [..], `..`) around a module argument.
std::string dequote(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"' || s.front() == '`') && s.back() == s.front()) {
        const char q = s.front();
        std::string out;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            out.push_back(s[i]);
            if (s[i] == q && i + 2 < s.size() && s[i + 1] == q)
                ++i;
        }
        return out;
    }
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        return std::string(s.substr(1, s.size() - 2));
    return std::string(s);
}

// Reads an SQLite value into the engine's Value.
Value fromSqlite(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return Value(sqlite3_value_double(v));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return Value(std::string(text ? text : "", size_t(sqlite3_value_bytes(v))));
    }
    default: return {};
    }
}

void setError(sqlite3_vtab* v, const char* message)
{
    sqlite3_free(v->zErrMsg);
    v->zErrMsg = sqlite3_mprintf("%s", message);
}

// xCreate and xConnect: opens the file named by the first argument, creating
// it first when column definitions follow.
int dbfConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    auto* registry = static_cast<DbfRegistry*>(aux);
    if (argc < 4) {
        *err = sqlite3_mprintf("dbf: the file name is missing");
        return SQLITE_ERROR;
    }
    auto vtab = std::make_unique<DbfVtab>();
    std::memset(&vtab->base, 0, sizeof vtab->base);
    vtab->registry = registry;
    vtab->key = lowerName(argv[2]);
    const std::string file = dequote(argv[3]);
    try {
        if (argc > 4) {
            std::string columns;
            for (int i = 4; i < argc; ++i)
                columns += std::string(i > 4 ? "," : "") + argv[i];
            vtab->table = DbfTable::create(file, parseColumnList(columns));
        } else {
            vtab->table = DbfTable::open(file, registry->access);
        }
    } catch (const std::exception& e) {
        *err = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
    std::string schema = "CREATE TABLE x(";
    const auto& fields = vtab->table->fields();
    for (size_t i = 0; i < fields.size(); ++i)
        schema += (i ? ", " : "") + quoteIdentifier(fields[i].name) + " " + declaredType(fields[i]);
    schema += ")";
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("dbf: %s", sqlite3_errmsg(db));
        return rc;
    }
    registry->tables[vtab->key] = vtab->table.get();
    *out = &vtab.release()->base;
    return SQLITE_OK;
}

// xDisconnect and xDestroy: closes the file (it stays on disk).
int dbfDisconnect(sqlite3_vtab* v)
{
    DbfVtab* vtab = vtabOf(v);
    auto it = vtab->registry->tables.find(vtab->key);
    if (it != vtab->registry->tables.end() && it->second == vtab->table.get())
        vtab->registry->tables.erase(it);
    sqlite3_free(v->zErrMsg);
    delete vtab;
    return SQLITE_OK;
}

// Rank of a column for answering equality: text keys are the most selective.
int selectivity(FieldType t)
{
    switch (t) {
    case FieldType::Text: return 4;
    case FieldType::Integer:
    case FieldType::Number: return 3;
    case FieldType::Date: return 2;
    case FieldType::Logical: return 1;
    }
    return 0;
}

// Chooses between a full scan and one equality constraint (rowid first, then
// the most selective column compared with the binary collation).
int dbfBestIndex(sqlite3_vtab* v, sqlite3_index_info* info)
{
    DbfTable& table = *vtabOf(v)->table;
    int chosen = -1, plan = kFullScan, best = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (c.iColumn < 0) {
            chosen = i;
            plan = kRowid;
            break;
        }
        const char* collation = sqlite3_vtab_collation(info, i);
        if (collation && sqlite3_stricmp(collation, "BINARY") != 0)
            continue;
        const int rank = selectivity(table.fields()[size_t(c.iColumn)].type);
        if (rank > best) {
            best = rank;
            chosen = i;
            plan = kFieldBase + c.iColumn;
        }
    }
    const double rows = std::max(1, table.recordCount());
    if (chosen >= 0) {
        info->aConstraintUsage[chosen].argvIndex = 1;
        info->aConstraintUsage[chosen].omit = 0; // SQLite checks the match again
        info->idxNum = plan;
        info->estimatedRows = plan == kRowid ? 1 : (best == 1 ? sqlite3_int64(rows / 2) : 4);
        info->estimatedCost = plan == kRowid ? 1.0 : (best == 1 ? rows / 2 : 10.0);
        if (plan == kRowid)
            info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        info->idxNum = kFullScan;
        info->estimatedRows = sqlite3_int64(rows);
        info->estimatedCost = rows * 2;
        // A full scan yields the records in stored order: when that already
        // is the order asked for (a call log written in time order), SQLite
        // need not sort.
        if (info->nOrderBy > 0) {
            std::vector<DbfTable::SortKey> keys;
            for (int i = 0; i < info->nOrderBy; ++i)
                keys.push_back({info->aOrderBy[i].iColumn, info->aOrderBy[i].desc != 0});
            if (table.inStoredOrder(keys))
                info->orderByConsumed = 1;
        }
    }
    return SQLITE_OK;
}

int dbfOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out)
{
    auto* c = new DbfCursor;
    std::memset(&c->base, 0, sizeof c->base);
    *out = &c->base;
    return SQLITE_OK;
}

int dbfClose(sqlite3_vtab_cursor* cur)
{
    delete cursorOf(cur);
    return SQLITE_OK;
}

// Moves a full scan past deleted records.
void skipDeleted(DbfCursor* c, const DbfTable& t)
{
    while (c->record < t.recordCount() && t.isDeleted(c->record))
        ++c->record;
}

int dbfFilter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv)
{
    DbfCursor* c = cursorOf(cur);
    DbfTable& t = tableOf(cur);
    c->list.clear();
    c->listPos = 0;
    c->record = 0;
    c->useList = idxNum != kFullScan && argc == 1;
    if (!c->useList) {
        skipDeleted(c, t);
        return SQLITE_OK;
    }
    if (idxNum == kRowid) {
        if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) {
            const sqlite3_int64 rowid = sqlite3_value_int64(argv[0]);
            if (rowid >= 1 && rowid <= t.recordCount() && !t.isDeleted(int(rowid - 1)))
                c->list.push_back(int(rowid - 1));
        }
        return SQLITE_OK;
    }
    const int field = idxNum - kFieldBase;
    if (field < 0 || field >= int(t.fields().size()) || sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return SQLITE_OK;
    const Value key = t.fields()[size_t(field)].type == FieldType::Text
        ? Value(std::string(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), size_t(sqlite3_value_bytes(argv[0]))))
        : Value(sqlite3_value_double(argv[0]));
    c->list = t.recordsEqual(field, key);
    return SQLITE_OK;
}

int dbfNext(sqlite3_vtab_cursor* cur)
{
    DbfCursor* c = cursorOf(cur);
    if (c->useList) {
        ++c->listPos;
    } else {
        ++c->record;
        skipDeleted(c, tableOf(cur));
    }
    return SQLITE_OK;
}

int dbfEof(sqlite3_vtab_cursor* cur)
{
    DbfCursor* c = cursorOf(cur);
    return c->useList ? c->listPos >= c->list.size() : c->record >= tableOf(cur).recordCount();
}

int currentRecord(sqlite3_vtab_cursor* cur)
{
    DbfCursor* c = cursorOf(cur);
    return c->useList ? c->list[c->listPos] : c->record;
}

int dbfColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int column)
{
    const Value v = tableOf(cur).value(currentRecord(cur), column);
    if (v.isInteger())
        sqlite3_result_int64(ctx, v.toInt());
    else if (v.isReal())
        sqlite3_result_double(ctx, v.toDouble());
    else if (v.isText())
        sqlite3_result_text(ctx, v.text().data(), int(v.text().size()), SQLITE_TRANSIENT);
    else
        sqlite3_result_null(ctx);
    return SQLITE_OK;
}

int dbfRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid)
{
    *rowid = currentRecord(cur) + 1;
    return SQLITE_OK;
}

// INSERT, UPDATE and DELETE, each written to the file before returning.
int dbfUpdate(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64* newRowid)
{
    DbfTable& t = *vtabOf(v)->table;
    try {
        if (argc == 1) {
            t.remove(int(sqlite3_value_int64(argv[0]) - 1));
            return SQLITE_OK;
        }
        const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
        if (insert && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
            setError(v, "dbf: a row number cannot be given");
            return SQLITE_CONSTRAINT;
        }
        if (!insert && sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])) {
            setError(v, "dbf: a row number cannot be changed");
            return SQLITE_CONSTRAINT;
        }
        std::vector<Value> values;
        for (int i = 2; i < argc; ++i)
            values.push_back(fromSqlite(argv[i]));
        if (insert)
            *newRowid = t.append(values) + 1;
        else
            t.update(int(sqlite3_value_int64(argv[0]) - 1), values);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(v, e.what());
        return t.writable() ? SQLITE_ERROR : SQLITE_READONLY;
    }
}

// Writes are immediate, so transactions have nothing to do.
int dbfNoop(sqlite3_vtab*) { return SQLITE_OK; }

const sqlite3_module dbfModule = {
    /* iVersion    */ 1,
    /* xCreate     */ dbfConnect,
    /* xConnect    */ dbfConnect,
    /* xBestIndex  */ dbfBestIndex,
    /* xDisconnect */ dbfDisconnect,
    /* xDestroy    */ dbfDisconnect,
    /* xOpen       */ dbfOpen,
    /* xClose      */ dbfClose,
    /* xFilter     */ dbfFilter,
    /* xNext       */ dbfNext,
    /* xEof        */ dbfEof,
    /* xColumn     */ dbfColumn,
    /* xRowid      */ dbfRowid,
    /* xUpdate     */ dbfUpdate,
    /* xBegin      */ dbfNoop,
    /* xSync       */ dbfNoop,
    /* xCommit     */ dbfNoop,
    /* xRollback   */ dbfNoop,
    /* xFindFunction */ nullptr,
    /* xRename     */ nullptr,
    /* xSavepoint  */ nullptr,
    /* xRelease    */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

} // namespace

int registerDbfModule(sqlite3* db, DbfRegistry* registry)
{
    return sqlite3_create_module(db, "dbf", &dbfModule, registry);
}

} // namespace nimbra::data
