// The tables as the day's stages use them: the engine, the subscriber cursor,
// the call log, the daily report, and the subscriber grid that a distribution
// locks. The window's data controller implements it.
#pragma once

namespace nimbra::data {
class Database;
class TableView;
}

namespace nimbra::day {

class DayTables {
public:
    virtual ~DayTables() = default;

    virtual data::Database& database() = 0;
    // UserList ordered by Phone: the distribution's cursor.
    virtual data::TableView& subscribers() = 0;
    virtual data::TableView& callLog() = 0;
    // Rebuilds Report.dbf and shows it.
    virtual void BuildReport() = 0;
    // Saves (and, as the options say, prints) the report of the calls made.
    virtual void SaveReport() = 0;
    // A distribution locks the subscriber grid and its navigator meanwhile.
    virtual void setSubscriberGridEnabled(bool enabled) = 0;
};

} // namespace nimbra::day
