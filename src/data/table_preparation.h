// The start-up step that makes the tables ready: creates missing tables,
// upgrades a subscriber table of an older format (keeping the old file as
// UserList_.dbf) and moves an aged call log aside as CallList_old.dbf.
#pragma once

#include "database.h"

#include "common/clock.h"
#include "common/log_sink.h"

namespace nimbra::data {

// Runs the whole preparation in order, writing its progress to `log`.
// `callListStoreDays` 0 keeps the call log for ever. Errors (a locked or
// corrupt file, a failed rename) end it with DataError/DbfError; the steps
// before the error stay done.
void PrepareTables(Database& db, int callListStoreDays, LogSink& log, const DateTime& now = nimbra::now());

// Upgrades UserList.dbf when it does not have 9 columns; nothing otherwise.
void upgradeSubscriberTable(Database& db, LogSink& log);
// Moves CallList.dbf to CallList_old.dbf when its oldest call is more than
// `storeDays` days (fraction of today included) before `now`.
void rotateCallLog(Database& db, int storeDays, LogSink& log, const DateTime& now);

} // namespace nimbra::data
