// The program's four tables and five views.
#pragma once

namespace nimbra::data {

// A table: its name (the file is NAME.dbf) and its columns.
struct TableDefinition {
    const char* name;
    const char* columns;
};

// The subscribers; a table of this format has exactly 9 columns.
inline constexpr TableDefinition kUserList {
    "UserList",
    "UIN int,Phone string(32), UserName string(32),TownName string(16), FreeTo date, HideTel bit, "
    "WorkDays string(7), Active bit, Valuta Bit"};
inline constexpr int kUserListColumns = 9;
// The call log: one row per fax call or skipped subscriber.
inline constexpr TableDefinition kCallList {
    "CallList", "Phone string(32), CallDate DateTime, CallTime string(8), Success bit, ErrMsg string(64)"};
// The currency log: one row per currency and fetch.
inline constexpr TableDefinition kCurr {
    "Curr",
    "GetAt string(19), CurrFor Date, KodeN string(3), KodeC string(3), Numb int, Curr money, ValName string(128)"};
// The towns list.
inline constexpr TableDefinition kTowns {"Towns", "TownName string(16), URL string(96), Default bit"};

// A view: a table and the order of its rows.
struct ViewDefinition {
    const char* table;
    const char* orderBy;
};

inline constexpr ViewDefinition kSubscriberView {"UserList", "Phone"};
inline constexpr ViewDefinition kCallLogView {"CallList", "CallDate,CallTime"};
inline constexpr ViewDefinition kReportView {"Report", "Phone,CallDate,CallTime"};
inline constexpr ViewDefinition kCurrencyView {"Curr", "CurrFor desc, GetAt Desc, ValName"};
inline constexpr ViewDefinition kTownsView {"Towns", "TownName"};

} // namespace nimbra::data
