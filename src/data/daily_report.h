// The daily report: today's calls with the subscriber's name and the date of
// his last successful fax before today, built as the table Report and
// written as a text file.
#pragma once

#include "table_view.h"

#include "common/clock.h"
#include "common/log_sink.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nimbra::data {

// Rebuilds Report.dbf from CallList and UserList for the day of `now`, through
// the temporary tables PrevOk and Rep1 (deleted afterwards). The report view,
// if open, must be re-opened by the caller.
void BuildReport(Database& db, LogSink& log, const DateTime& now = nimbra::now());

// The report's text lines: title with the date and time, an empty line, the
// heading and one line per row of the view (its order), every value padded to
// its column's width and followed by " | ".
std::vector<std::string> reportLines(const TableView& report, const DateTime& now = nimbra::now());

// Writes the lines as "<file stamp> Report.txt" in `folder` (Windows-1251, CR
// LF) after logging "Сохраняется отчёт в <name>"; returns the file's path.
// Throws std::runtime_error when the file cannot be written.
std::filesystem::path writeReportFile(const std::filesystem::path& folder, const std::vector<std::string>& lines,
                                      LogSink& log, const DateTime& now = nimbra::now());

} // namespace nimbra::data
