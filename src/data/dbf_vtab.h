// The SQLite virtual-table module "dbf": a dBASE file as an SQL table.
//
// Usage (the Database class does this for every table a statement names):
//
//   CREATE VIRTUAL TABLE temp."UserList" USING dbf('/home/op/UserList.dbf');
//       opens an existing file;
//   CREATE VIRTUAL TABLE temp."Towns" USING dbf('/home/op/Towns.dbf',
//           TownName string(16), URL string(96), Default bit);
//       creates a new file with these columns (int, money, bit, date,
//       DateTime, string(n), char(n), numeric(w,d), logical; see field_def.h).
//
//   SELECT * FROM UserList WHERE Phone = ?;   -- answered from an index
//   DROP TABLE temp.UserList;                 -- closes the file, keeps it
//
// Rows are the file's live records in stored order; the rowid is the record
// number counted from 1. Equality on one column (and on rowid) is answered from
// an in-memory index, so joins and lookups do not become nested full scans.
// Every insert, update and delete is written to the file at once; ROLLBACK
// cannot undo it. Values that do not fit their field fail the statement with a
// message naming the file and the column.
#pragma once

#include "dbf_table.h"

#include <map>
#include <string>

struct sqlite3;

namespace nimbra::data {

// What the module shares with its owner: how files are opened, and the open
// tables by their SQL name (lower case), so the owner can find and close them.
struct DbfRegistry {
    DbfTable::Access access = DbfTable::Access::ReadWrite;
    std::map<std::string, DbfTable*> tables;
};

// Registers the module as "dbf" on the connection; the registry must outlive it.
// Returns an SQLite result code.
int registerDbfModule(sqlite3* db, DbfRegistry* registry);

} // namespace nimbra::data
