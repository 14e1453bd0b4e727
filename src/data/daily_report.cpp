/*
 * Builds the day's report table from the call log and subscriber list with three select-into
 * steps, then turns any report view into column-aligned text lines and saves them as a
 * Windows-1251 text file. BuildReport must run first and the caller re-opens the view; reportLines
 * reads each cell once, widens every column to its longest value and pads; writeReportFile encodes
 * and writes those lines. Widths are counted in UTF-8 characters, not bytes, so Cyrillic values
 * line up with Latin ones.
 */
#include "daily_report.h"

#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "common/file_stamp.h"

#include <fstream>
#include <stdexcept>

namespace nimbra::data {

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Иван" is 8 bytes but 4
// characters.
size_t characters(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Pads on the right up to `width` characters; text already that wide or wider comes back
// unchanged, never cut. Example: "ab" at width 5 gives "ab" plus three spaces.
std::string padded(const std::string& text, size_t width)
{
    const size_t n = characters(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

} // namespace

void BuildReport(Database& db, LogSink& log, const DateTime& now)
{
    log.writeLog("Создание отчёта");
    // selectInto refuses an existing table, so Report and any PrevOk or Rep1 left by an
    // interrupted run are removed before they are rebuilt.
    db.dropTable("Report");
    db.dropTable("PrevOk");
    db.dropTable("Rep1");
    // Today's day number written into the SQL as text; dates are whole day numbers, so the
    // comparisons below are plain numeric ones.
    const std::string today = std::to_string(dayNumber(now));

    // max() has no declared type, so without this hint selectInto would guess an 11-wide integer
    // column from its values; the hint stores PrevOk as an 8-wide date field.
    FieldDef prevOk;
    prevOk.name = "PREVOK";
    prevOk.type = FieldType::Date;
    prevOk.width = 8;
    // PrevOk: for each phone, the latest day with a successful call strictly before today.
    db.selectInto("PrevOk",
                  "select CallList.phone,max(CallList.CallDate) as PrevOk\n"
                  "from CallList\n"
                  "where (CallList.CallDate<" + today + ")\n"
                  "and (success=True)\n"
                  "group by CallList.phone",
                  {}, {prevOk});
    // Rep1: calls from today on, with the subscriber name looked up by phone; the left join keeps
    // calls whose phone has no UserList row, with a null UserName.
    db.selectInto("Rep1",
                  "select CallList.CallDate,CallList.CallTime,CallList.phone,success,ErrMsg,UserName\n"
                  "from CallList\n"
                  "left join UserList on CallList.Phone=UserList.Phone\n"
                  "where CallList.CallDate>=" + today);
    // Adds the previous-success day; phones with no success before today get a null PrevOk.
    db.selectInto("Report",
                  "select CallDate,CallTime,Rep1.phone,success,ErrMsg,UserName,PrevOk.PrevOk\n"
                  "from Rep1\n"
                  "left join PrevOk on Rep1.Phone=PrevOk.Phone");
    db.dropTable("PrevOk");
    db.dropTable("Rep1");
    log.writeLog("Готово");
}

std::vector<std::string> reportLines(const TableView& report, const DateTime& now)
{
    const auto& fields = report.fields();
    // The cells are read row by row, once: the view reads its rows in blocks.
    std::vector<std::vector<std::string>> cells(static_cast<size_t>(report.rowCount()));
    // Each column is as wide as its name or its longest value, whichever is more.
    std::vector<size_t> widths;
    for (const auto& field : fields)
        widths.push_back(characters(field.name));
    for (int r = 0; r < report.rowCount(); ++r) {
        for (size_t c = 0; c < fields.size(); ++c) {
            // Each cell is turned into its display text once and kept, so the width pass and the
            // output pass see the same strings.
            cells[r].push_back(displayText(report.at(r, int(c)), fields[c]));
            widths[c] = std::max(widths[c], characters(cells[r].back()));
        }
    }
    std::vector<std::string> lines;
    lines.push_back("Отчет об отправке факсов " + logTimePrefix(now));
    lines.emplace_back();
    std::string heading;
    // Every column, the last one included, is followed by " | ".
    for (size_t c = 0; c < fields.size(); ++c)
        heading += padded(fields[c].name, widths[c]) + " | ";
    lines.push_back(heading);
    for (const auto& row : cells) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += padded(row[c], widths[c]) + " | ";
        lines.push_back(line);
    }
    return lines;
}

std::filesystem::path writeReportFile(const std::filesystem::path& folder, const std::vector<std::string>& lines,
                                      LogSink& log, const DateTime& now)
{
    const std::string name = fileStamp(now) + " Report.txt";
    log.writeLog("Сохраняется отчёт в " + name);
    const std::filesystem::path path = folder / name;
    std::string text;
    // Each line is converted to Windows-1251 and ended with CR LF.
    for (const auto& line : lines)
        text += utf8ToCp1251(line) + "\r\n";
    // Binary mode keeps the CR LF bytes as they are; trunc replaces a file of the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // Closing before the check makes errors from the final flush show in the stream state.
    out.close();
    if (!out)
        throw std::runtime_error("Отчёт не записан в файл " + name);
    return path;
}

} // namespace nimbra::data
