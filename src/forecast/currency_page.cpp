/*
 * Reads the bank's rate page. It finds the search text, reads the rate date just after it and
 * finds the first table start after it. It then takes the stretch through `tableEnds` table ends
 * and tokenizes it into a grid of cleaned currency cells. Each step that fails returns with its
 * own failure text, except an unreadable date, which leaves the failure empty; currencyRows later
 * reads the filled grid.
 */
#include "currency_page.h"

#include "byte_text.h"
#include "cell_cleaning.h"
#include "common/day_numbers.h"
#include "common/clock.h"
#include "page_stretch.h"
#include "page_tokenizers.h"
#include "stage_texts.h"
#include "table_grid.h"

#include <stdexcept>

namespace nimbra::forecast {

namespace {

// The date right after the search text: the search text and 11 more bytes,
// less the search text, blanks at the start and anything but digits at the end,
// read as day.month.year from fixed characters.
std::optional<RateDate> rateDateAfter(std::string_view page, size_t hit, size_t searchLength)
{
    // At most 11 bytes after the search text are looked at. substr clips at the page's end, so
    // near the end the rest is shorter.
    std::string_view rest = page.substr(hit, searchLength + 11).substr(searchLength);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // Trailing non-digits go, so " 05.03.2024 " becomes "05.03.2024": the day sits at 0-1, the
    // month at 3-4 and the year at 6-9.
    while (!rest.empty() && (rest.back() < '0' || rest.back() > '9'))
        rest.remove_suffix(1);
    RateDate d;
    if (!readDigits(rest, 0, 2, d.day) || !readDigits(rest, 3, 2, d.month) || !readDigits(rest, 6, 4, d.year))
        return std::nullopt;
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1)
        return std::nullopt;
    // A round trip through the day number rejects dates such as 31.04, which would come back as
    // another day or month.
    const DateTime back = fromDayNumber(dayNumber(d.year, d.month, d.day));
    if (back.day != d.day || back.month != d.month)
        return std::nullopt;
    return d;
}

} // namespace

CurrencyTable parseCurrencyPage(std::string_view page, std::string_view search, int tableEnds)
{
    requireTableEnds(tableEnds);
    CurrencyTable result;
    const auto hit = findSearchText(page, search);
    if (!hit) {
        result.failure = texts::searchTextMissing;
        return result;
    }
    const auto date = rateDateAfter(page, *hit, search.size());
    // A date that cannot be read returns with ok false and failure empty.
    if (!date)
        return result;
    result.rateDate = *date;
    const auto start = findTableStartAfter(page, *hit);
    if (!start) {
        result.failure = texts::tableStartMissing;
        return result;
    }
    const auto stretch = stretchThroughTableEnds(page, *start, tableEnds);
    if (!stretch) {
        result.failure = texts::tableEndMissing;
        return result;
    }

    const TableStore store = tokenizeCurrencyTables(*stretch);
    // Tables are counted from zero here, so tableEnds 3 takes the third table, the last one of the
    // stretch.
    result.grid = tableGrid(store, tableEnds - 1, cleanCurrencyCell);
    result.ok = true;
    result.overflowed = store.overflowed();
    return result;
}

std::vector<CurrencyRowTexts> currencyRows(const StringGrid& grid)
{
    std::vector<CurrencyRowTexts> rows;
    for (int r = 1; r < grid.rowCount(); ++r)
        if (!grid.cell(0, r).empty())
            rows.push_back({grid.cell(0, r), grid.cell(1, r), grid.cell(2, r), grid.cell(3, r), grid.cell(4, r)});
    return rows;
}

} // namespace nimbra::forecast
