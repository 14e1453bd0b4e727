/*
 * Cuts the forecast table out of the forecast page and reads the town from the page title.
 * Extraction finds the search text and the table start before it, then takes the stretch through
 * `tableEnds` table ends. The forecast tokenizer and the cleaned grid of one table follow. Each
 * step that fails returns at once with its failure text and ok false; forecastTown works on the
 * title alone and returns UTF-8.
 */
#include "forecast_extraction.h"

#include "byte_text.h"
#include "cell_cleaning.h"
#include "common/cp1251.h"
#include "page_stretch.h"
#include "page_tokenizers.h"
#include "stage_texts.h"
#include "table_grid.h"

#include <stdexcept>

namespace nimbra::forecast {

namespace {

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Finds an upper-case ASCII tag in the page without regard to case.
size_t findNoCase(std::string_view page, std::string_view upperTag, size_t from = 0)
{
    // Each '<' is a candidate, and the tag's remaining bytes are compared upper-cased, so <title>,
    // <Title> and <TITLE> all match. Index 0 is skipped because the candidate already is '<'.
    for (size_t at = page.find('<', from); at != std::string_view::npos; at = page.find('<', at + 1)) {
        // If fewer bytes are left than the tag needs, no later '<' can hold the tag either.
        if (page.size() - at < upperTag.size())
            return std::string_view::npos;
        size_t i = 1;
        while (i < upperTag.size() && asciiUpper(page[at + i]) == upperTag[i])
            ++i;
        if (i == upperTag.size())
            return at;
    }
    return std::string_view::npos;
}

} // namespace

std::string forecastTown(std::string_view page)
{
    const size_t open = findNoCase(page, "<TITLE>");
    if (open == std::string_view::npos)
        return {};
    // The search for the closing tag starts at the opening tag, so an earlier "</title>" is not
    // taken.
    const size_t close = findNoCase(page, "</TITLE>", open);
    if (close == std::string_view::npos)
        return {};
    // The text still begins with the opening tag, but only what follows "Погода в" is used below.
    std::string title(page.substr(open, close - open));

    static const std::string weatherIn = cp("Погода в");
    const size_t at = title.find(weatherIn);
    if (at == std::string::npos)
        return {};
    // Skips the phrase and one byte more, the blank after it. std::min keeps the erase inside the
    // title when the phrase ends it.
    title.erase(0, std::min(title.size(), at + weatherIn.size() + 1));
    // A town written as two words keeps only its first word.
    if (const size_t cut = title.find_first_of(" ."); cut != std::string::npos)
        title.resize(cut);
    return cp1251ToUtf8(title);
}

ForecastTable extractForecastTable(std::string_view page, std::string_view search, int tableEnds,
                                   std::string_view year)
{
    requireTableEnds(tableEnds);
    ForecastTable result;
    const auto hit = findSearchText(page, search);
    if (!hit) {
        result.failure = texts::searchTextMissing;
        return result;
    }
    // The table start is looked for before the search text, so the stretch begins ahead of it.
    const auto start = findTableStartBefore(page, *hit);
    if (!start) {
        result.failure = texts::tableStartMissing;
        return result;
    }
    const auto stretch = stretchThroughTableEnds(page, *start, tableEnds);
    if (!stretch) {
        result.failure = texts::tableEndMissing;
        return result;
    }

    const TableStore store = tokenizeForecastTables(*stretch, year);
    // tableEnds - 1 counts from zero and so selects the last table of the stretch.
    result.grid = tableGrid(store, tableEnds - 1, cleanForecastCell);
    result.ok = true;
    result.overflowed = store.overflowed();
    return result;
}

} // namespace nimbra::forecast
