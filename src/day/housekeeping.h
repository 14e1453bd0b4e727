// Removal of old dated material: the program names the files it keeps with the
// file stamp (DD-MM-YYYY hh-mm) in front, and at close the ones older than the
// configured number of days go.
#pragma once

#include "common/clock.h"

#include <filesystem>
#include <string_view>

namespace nimbra {
class LogSink;
}

namespace nimbra::day {

// True when `name` begins with a valid date (day in characters 1-2, month in
// 4-5, year in 7-10; characters 3 and 6 may be anything) lying `days` + 1 or
// more days before `now`, counted from that date's midnight. A file dated
// exactly `days` days back stays for the rest of that day.
bool StampIsOld(std::string_view name, int days, const DateTime& now);
bool StampIsOld(std::string_view name, int days);

// Deletes every file (not folder, no recursion) of `folder` whose name
// StampIsOld, read-only ones included, logging each. Nothing happens for an
// empty folder path or `days` of 0 or less; a missing folder yields nothing;
// a file that cannot be deleted is left (and its failure logged).
void DeleteOldMaterial(const std::filesystem::path& folder, int days, LogSink& log);

} // namespace nimbra::day
