// Day numbers: whole days counted from 30 December 1899 (day 0), the numbering
// the tables and their SQL statements use for dates (1 January 1900 is day 2).
#pragma once

namespace nimbra {

struct DateTime;

int dayNumber(int year, int month, int day);
int dayNumber(const DateTime& at);
// Midnight of the given day number.
DateTime fromDayNumber(int number);

} // namespace nimbra
