// What the subscriber and towns grids do besides plain editing: the values a
// new row starts with, the subscriber number, the double-click that flips a
// True/False cell, and the searches behind the search boxes.
#pragma once

#include "table_view.h"

#include "common/clock.h"

#include <optional>
#include <string>

namespace nimbra::data {

// Fills the empty columns of a new subscriber row: USERNAME "=" and the day of
// the month, FREETO today + 15 days, HIDETEL False, WORKDAYS "12345", ACTIVE
// and VALUTA True. UIN, PHONE and TOWNNAME stay empty.
void applyNewSubscriberDefaults(Record& row, const DateTime& now = nimbra::now());
// Fills a new town row: URL the forecast page address, DEFAULT False.
void applyNewTownDefaults(Record& row, const std::string& forecastUrl);
// Gives a row without UIN the highest stored UIN plus 1 (1 in an empty table).
void assignSubscriberNumber(Database& db, Record& row);
// Sets up a subscriber view: new-row defaults and numbering before each store.
void useSubscriberRules(TableView& subscribers);
// Why a value typed into a subscriber cell is refused: a PHONE that is no
// phone number (an empty one may be filled in later). Nothing when it is fine.
std::optional<std::string> subscriberCellProblem(std::string_view column, std::string_view text);

// The text a logical cell gets on double-click: "False" for a cell reading
// True, "True" for False; nothing for any other cell.
std::optional<std::string> toggledLogicalText(const Value& value, const FieldDef& field);
// Flips the `column` cell of the view's current row and stores the row.
// Returns false (and changes nothing) for an empty view or a cell that is
// not True/False.
bool ToggleLogicalCell(TableView& subscribers, std::string_view column);

// Re-opens the subscriber view with the rows whose Phone or UserName contains
// `text` (all rows for an empty text), ordered by Phone.
void SearchSubscribers(TableView& subscribers, const std::string& text);
// Re-opens the call log view with the rows whose Phone contains `text`,
// ordered by CallDate, CallTime; the view stands on its first row.
void SearchCallLog(TableView& callLog, const std::string& text);
// Re-opens the towns view, ordered by town name.
void RefreshTowns(TableView& towns);

} // namespace nimbra::data
