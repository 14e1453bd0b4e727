#include "table_preparation.h"

#include "tables.h"

#include "common/day_numbers.h"

#include <vector>

namespace nimbra::data {

namespace {

void createIfMissing(Database& db, const TableDefinition& table, LogSink& log)
{
    if (db.tableExists(table.name))
        return;
    log.writeLog(std::string("Создаётся таблица ") + table.name);
    db.createTable(table.name, table.columns);
    log.writeLog("Готово");
}

} // namespace

void upgradeSubscriberTable(Database& db, LogSink& log)
{
    if (int(db.columns(kUserList.name).size()) == kUserListColumns)
        return;
    log.writeLog("Таблица UserList имеет старый формат. Обновление");
    const std::string oldTable = "UserList_.dbf";
    db.renameTable(kUserList.name, oldTable);
    const std::vector<FieldDef> oldFields = db.columns(oldTable);
    db.createTable(kUserList.name, kUserList.columns);
    const std::vector<FieldDef> newFields = db.columns(kUserList.name);

    // Columns both tables have are copied; logical columns the old one lacks are True.
    std::string columns, selected;
    for (const auto& f : newFields) {
        bool inOld = false;
        for (const auto& o : oldFields)
            inOld = inOld || sameName(o.name, f.name);
        if (!inOld && f.type != FieldType::Logical)
            continue;
        columns += (columns.empty() ? "\"" : ", \"") + f.name + "\"";
        selected += (selected.empty() ? "" : ", ") + (inOld ? "\"" + f.name + "\"" : std::string("TRUE"));
    }
    try {
        db.execute("insert into UserList (" + columns + ")\nselect " + selected + " from \"" + oldTable + "\" order by rowid");
    } catch (...) {
        // A row that does not fit the new format: put the old table back as it was.
        db.dropTable(kUserList.name);
        db.renameTable(oldTable, kUserList.name);
        throw;
    }
    db.closeTable(oldTable);
    log.writeLog("Готово.");
}

void rotateCallLog(Database& db, int storeDays, LogSink& log, const DateTime& now)
{
    if (storeDays <= 0 || !db.tableExists(kCallList.name))
        return;
    const Value minDate = db.queryValue("select min(CallDate) as MinDate from CallList");
    if (minDate.isNull())
        return;
    const double today = dayNumber(now)
        + (now.hour * 3600.0 + now.minute * 60.0 + now.second + now.millisecond / 1000.0) / 86400.0;
    if (today - minDate.toDouble() <= storeDays)
        return;
    log.writeLog("Переименовывается таблица CallList в CallList_old");
    db.renameTable(kCallList.name, "CallList_old");
    log.writeLog("Готово");
}

void PrepareTables(Database& db, int callListStoreDays, LogSink& log, const DateTime& now)
{
    if (db.tableExists(kUserList.name))
        upgradeSubscriberTable(db, log);
    else
        createIfMissing(db, kUserList, log);
    rotateCallLog(db, callListStoreDays, log, now);
    createIfMissing(db, kCallList, log);
    createIfMissing(db, kCurr, log);
    createIfMissing(db, kTowns, log);
}

} // namespace nimbra::data
