/*
 * Reworks the extracted forecast grid into at most eight forecast slots and fills the phrase grid
 * from them. prepareForecast turns the grid into Windows-1251 rows and finds the columns for date,
 * cloudiness, wind, pressure, temperature and humidity. It then trims trailing rows without the
 * current year, adds an empty header row, strips tag remnants and rewrites wind cells. Next it
 * drops slots that have begun and builds the heading from the first slot kept. Finally it writes
 * one phrase column per slot and writes the rows back as UTF-8; a slot without a valid date ends
 * the run with ForecastDateError.
 */
#include "forecast_preparation.h"

#include "byte_text.h"
#include "common/cp1251.h"
#include "deviation.h"
#include "phrase_wording.h"
#include "stage_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

namespace nimbra::forecast {

namespace {

// The forecast grid as Windows-1251 rows while it is being reworked.
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Roles doubles as the count of roles; detectColumns assigns the roles in this order.
enum Role { DateRole, CloudinessRole, WindRole, PressureRole, TemperatureRole, HumidityRole, Roles };
constexpr int noColumn = -1;
constexpr int slotRows = 9;    // the empty header row and eight slots
constexpr int slotColumns = 9; // columns 0 to 8

// An out-of-range column or row, including noColumn, yields an empty text, so a role without a
// column reads as empty cells.
const std::string& cell(const Rows& rows, int column, int row)
{
    static const std::string none;
    if (column < 0 || row < 0 || row >= static_cast<int>(rows.size())
        || column >= static_cast<int>(rows[row].size()))
        return none;
    return rows[row][column];
}

bool containsAny(std::string_view text, const std::vector<std::string>& fragments)
{
    return std::any_of(fragments.begin(), fragments.end(), [&](const auto& f) { return contains(text, f); });
}

template <size_t N>
std::vector<std::string> cp1251All(const std::string_view (&utf8)[N])
{
    std::vector<std::string> out;
    for (const auto& t : utf8)
        out.push_back(cp(t));
    return out;
}

// Each role's test on a cell text, in the order the roles are looked for.
std::array<int, Roles> detectColumns(const Rows& rows, int columns, const std::string& year)
{
    // The hint lists are converted to Windows-1251 once, on the first call.
    static const std::vector<std::string> cloudHints = cp1251All(wording::cloudinessHints);
    static const std::vector<std::string> windHints = cp1251All(wording::windHints);
    const std::array<std::function<bool(const std::string&)>, Roles> tests = {
        [&](const std::string& t) { return contains(t, year); },
        [&](const std::string& t) { return containsAny(t, cloudHints); },
        [&](const std::string& t) { return containsAny(t, windHints); },
        [](const std::string& t) { return firstDigitRunLength(t) == 3; },
        [](const std::string& t) { return contains(t, "+") || contains(t, "-"); },
        [](const std::string& t) { return firstDigitRunLength(t) == 2; },
    };
    std::array<int, Roles> column;
    column.fill(noColumn);
    // A column taken by an earlier role is skipped by later tests. For example, the date column,
    // whose "YYYY-MM-DD" text holds '-', cannot also become the temperature column.
    auto taken = [&](int c) { return std::find(column.begin(), column.end(), c) != column.end(); };
    // For each role, rows are scanned top-down, and the first free, matching column of the first
    // matching row wins. A role with no match keeps noColumn.
    for (int role = 0; role < Roles; ++role) {
        // The last column of the grid is never visited.
        for (int r = 0; r < static_cast<int>(rows.size()) && column[role] == noColumn; ++r)
            for (int c = 0; c + 1 < columns; ++c)
                if (!taken(c) && tests[role](rows[r][c])) {
                    column[role] = c;
                    break;
                }
    }
    return column;
}

void dropTrailingRowsWithoutYear(Rows& rows, int column, const std::string& year)
{
    // At least slotRows rows are kept; beyond that, rows go from the end until the last row's
    // column holds the year. With noColumn, every row beyond slotRows goes.
    while (rows.size() > slotRows && !contains(cell(rows, column, static_cast<int>(rows.size()) - 1), year))
        rows.pop_back();
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 give February 29 days, while 1900 gives 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

struct SlotDate {
    int year, month, day, hour;
};

// The date and hour at fixed characters of a date cell: year 1-4, month 6-7,
// day 9-10, hour 12-13 (12 alone when 13 is ':').
SlotDate slotDate(const std::string& text)
{
    SlotDate d{};
    // "2024-03-05 9:00" has ':' at index 12, so the hour is the single digit at 11, while
    // "2024-03-05 09:00" reads 09. The separators themselves are not checked.
    const bool oneDigitHour = text.size() > 12 && text[12] == ':';
    const bool read = readDigits(text, 0, 4, d.year) && readDigits(text, 5, 2, d.month)
                      && readDigits(text, 8, 2, d.day) && readDigits(text, 11, oneDigitHour ? 1 : 2, d.hour);
    // The day is checked against its month, so 2023-02-29 throws while 2024-02-29 passes.
    const bool valid = read && d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1
                       && d.day <= daysInMonth(d.year, d.month) && d.hour <= 23;
    // An empty cell, as a missing date column gives, also throws here. The cell text appears in
    // the message as UTF-8.
    if (!valid)
        throw ForecastDateError("В таблице прогноза нет даты в ячейке \"" + cp1251ToUtf8(text) + "\"");
    return d;
}

DateTime slotStart(const SlotDate& d)
{
    // Minutes and seconds are zero, so a slot counts as begun from its whole hour onwards.
    return DateTime{d.year, d.month, d.day, d.hour, 0, 0, 0};
}

const wording::MonthName& monthName(int month)
{
    // The month must be 1 to 12, which slotDate ensures before every call here.
    return wording::months[month - 1];
}

std::string slotLabel(const std::string& dateCell, const SlotDate& d)
{
    std::string label = std::to_string(d.day) + " " + cp(monthName(d.month).short_);
    // Each marker found in the date cell puts its word in front. With several, the one later in
    // timeMarkers ends up first.
    for (const auto& m : wording::timeMarkers)
        if (contains(dateCell, m.marker))
            label = cp(m.word) + label;
    return label;
}

std::string cloudinessPhrase(const std::string& cloudCell)
{
    // Cloudiness is the text before the first comma. A known text becomes its phrase, and an
    // unknown one stays as it is.
    const std::string text = cloudCell.substr(0, cloudCell.find(','));
    for (const auto& w : wording::cloudiness)
        if (text == cp(w.text))
            return cp(w.phrase);
    return text;
}

std::string precipitationPhrase(const std::string& cloudCell)
{
    std::string text;
    if (const size_t comma = cloudCell.find(','); comma != std::string::npos)
        text = cloudCell.substr(std::min(cloudCell.size(), comma + 2));
    if (text == cp(wording::noPrecipitation))
        text.clear();
    // The thunderstorm phrase stands in only when no other precipitation text remains.
    if (text.empty() && contains(cloudCell, wording::thunderstormMark))
        text = cp(wording::possibleThunderstorm);
    return text;
}

// Removes up to and including the first '"' followed by '>'; without such a
// pair, the first character.
void dropThroughQuotedTagEnd(std::string& text)
{
    const size_t at = text.find("\">");
    // Without a "\">" pair, a call drops just one byte, so the two calls in rewriteWindCell may
    // each remove a single character.
    text.erase(0, at == std::string::npos ? 1 : at + 2);
}

} // namespace

StringGrid phraseGridWithCaptions()
{
    // Column 0 holds the row captions and columns 1 to 4 the column captions. prepareForecast
    // later widens the grid to ten columns.
    StringGrid grid(5, PhraseLines);
    for (int c = 0; c < 4; ++c)
        grid.setCell(c + 1, 0, std::string(texts::phraseColumnCaptions[c]));
    for (int r = 0; r < 6; ++r)
        grid.setCell(0, r + 1, std::string(texts::phraseRowCaptions[r]));
    return grid;
}

std::string rewriteWindCell(std::string cell)
{
    dropThroughQuotedTagEnd(cell);
    dropThroughQuotedTagEnd(cell);

    std::string speed;
    // The speed is the text between <dd> and </dd>. Without </dd> it runs to the end, and without
    // <dd> it is empty.
    if (const size_t open = cell.find("<dd>"); open != std::string::npos) {
        const size_t close = cell.find("</dd>", open + 4);
        speed = cell.substr(open + 4, close == std::string::npos ? std::string::npos : close - open - 4);
    }
    // The direction is the text before the first '<' that remains after the two tag ends were
    // dropped.
    std::string direction = cell.substr(0, cell.find('<'));
    // С, Ю, З and В become small letters, each once, in this order.
    static const std::array<std::pair<std::string, std::string>, 4> smallLetters = {{
        {cp("С"), cp("с")}, {cp("Ю"), cp("ю")}, {cp("З"), cp("з")}, {cp("В"), cp("в")},
    }};
    for (const auto& [capital, small] : smallLetters)
        if (const size_t at = direction.find(capital); at != std::string::npos)
            direction.replace(at, 1, small);
    // Two or more letters keep the first two joined by a hyphen, so "сз" becomes "с-з" and any
    // third letter is lost. A single letter stays as it is.
    if (direction.size() > 1)
        direction = std::string{direction[0], '-', direction[1]};
    return direction + " " + speed + cp(wording::windUnit);
}

std::string prepareForecast(StringGrid& forecastGrid, StringGrid& phraseGrid, const PreparationInput& input)
{
    char yearText[16];
    // %04d writes the year as four digits, the form the year test on date cells looks for.
    std::snprintf(yearText, sizeof yearText, "%04d", input.now.year);
    const std::string year = yearText;

    int columns = forecastGrid.columnCount();
    // Each cell is converted once, so all later searches work on single-byte Windows-1251 letters.
    Rows rows(forecastGrid.rowCount(), Row(columns));
    for (int r = 0; r < forecastGrid.rowCount(); ++r)
        for (int c = 0; c < columns; ++c)
            rows[r][c] = utf8ToCp1251(forecastGrid.cell(c, r));

    std::array<int, Roles> column = detectColumns(rows, columns, year);

    // The first pass uses the detected date column. After the empty header row is inserted, the
    // pass runs again on column 0, and both passes stop at slotRows rows.
    dropTrailingRowsWithoutYear(rows, column[DateRole], year);
    rows.insert(rows.begin(), Row(columns));
    dropTrailingRowsWithoutYear(rows, 0, year);

    // Rows are cut or padded to nine columns, and a role whose column fell beyond them loses its
    // column.
    columns = slotColumns;
    for (auto& row : rows)
        row.resize(columns);
    for (auto& c : column)
        if (c >= columns)
            c = noColumn;

    for (auto& row : rows) {
        // From column 1 on, everything through the first '>' goes; column 0 keeps its text. After
        // that, a leading line break is removed from every cell.
        for (int c = 1; c < columns; ++c)
            if (const size_t gt = row[c].find('>'); gt != std::string::npos)
                row[c].erase(0, gt + 1);
        for (auto& text : row)
            if (!text.empty() && text.front() == '\n')
                text.erase(0, 1);
    }

    for (size_t r = 1; r < rows.size(); ++r) {
        // Column 8 gets a copy of column 1 as it stands before the wind cell is rewritten.
        rows[r][8] = rows[r][1];
        if (column[WindRole] != noColumn)
            rows[r][column[WindRole]] = rewriteWindCell(rows[r][column[WindRole]]);
    }

    // Slots that have begun give way while more than eight remain.
    while (slotStart(slotDate(cell(rows, column[DateRole], 1))) < input.now && rows.size() > slotRows)
        rows.erase(rows.begin() + 1);
    // Worked example: with twelve slots, three of them begun, the loop above leaves nine slots in
    // ten rows, and this cut then drops the last slot.
    if (rows.size() > slotRows)
        rows.resize(slotRows);

    // The heading's date is that of the first slot kept; slotDate throws if this cell holds no
    // date.
    const SlotDate first = slotDate(cell(rows, column[DateRole], 1));
    std::string heading = cp(wording::headingStart) + utf8ToCp1251(input.town) + cp(wording::headingOn)
                          + std::to_string(first.day) + " " + cp(monthName(first.month).genitive);

    // Ten columns hold the captions and slots 1 to 8. Rows beyond PhraseLines that already exist
    // are kept.
    phraseGrid.resize(10, std::max(phraseGrid.rowCount(), static_cast<int>(PhraseLines)));
    for (int slot = 1; slot <= 8; ++slot) {
        std::array<std::string, PhraseLines> line;
        // Slots beyond the table's rows get empty lines, which clears what an earlier run left in
        // their columns.
        if (slot < static_cast<int>(rows.size())) {
            const std::string& dateCell = cell(rows, column[DateRole], slot);
            const std::string& cloudCell = cell(rows, column[CloudinessRole], slot);
            line[SlotLabel] = slotLabel(dateCell, slotDate(dateCell));
            line[Cloudiness] = cloudinessPhrase(cloudCell);
            line[Precipitation] = precipitationPhrase(cloudCell);
            line[Temperature] = cell(rows, column[TemperatureRole], slot);
            line[Wind] = cell(rows, column[WindRole], slot);
            if (column[PressureRole] != noColumn) {
                int pressure = leadingNumber(cell(rows, column[PressureRole], slot));
                // Pressure and humidity each take a draw of their own, so a deviation makes up to
                // two draws per slot.
                if (input.deviation)
                    pressure += input.deviation->draw();
                line[Pressure] = std::to_string(pressure);
            }
            if (column[HumidityRole] != noColumn) {
                int humidity = leadingNumber(cell(rows, column[HumidityRole], slot));
                if (input.deviation)
                    humidity += input.deviation->draw();
                // Humidity is held within 1 to 99 after the shift, so a table value of 99 plus 2
                // still shows 99%.
                line[Humidity] = std::to_string(std::clamp(humidity, 1, 99)) + "%";
            }
        }
        for (int r = 0; r < PhraseLines; ++r)
            phraseGrid.setCell(slot, r, cp1251ToUtf8(line[r]));
    }

    // The reworked grid, with nine columns and only the kept rows, replaces the forecast grid
    // whole.
    StringGrid reworked(columns, static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns; ++c)
            reworked.setCell(c, static_cast<int>(r), cp1251ToUtf8(rows[r][c]));
    forecastGrid = reworked;
    // Only the phrase grid is notified here; the forecast grid is replaced by assignment.
    phraseGrid.notifyChanged();
    return cp1251ToUtf8(heading);
}

} // namespace nimbra::forecast
