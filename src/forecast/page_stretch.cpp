/*
 * Finds the page stretch holding a table: the search text, a "<table" before or after it, and a
 * counted run of "/table>" ends.
 */
#include "page_stretch.h"

#include <stdexcept>

namespace nimbra::forecast {

namespace {
constexpr std::string_view tableOpen = "<table";
constexpr std::string_view tableClose = "/table>";
} // namespace

void requireTableEnds(int tableEnds)
{
    if (tableEnds < 1 || tableEnds > 16)
        throw std::invalid_argument("the number of table ends must lie between 1 and 16");
}

std::optional<size_t> findSearchText(std::string_view page, std::string_view search)
{
    const size_t at = page.find(search);
    // A match that starts on the page's last byte counts as no match.
    if (at == std::string_view::npos || at + 1 >= page.size())
        return std::nullopt;
    return at;
}

std::optional<size_t> findTableStartBefore(std::string_view page, size_t position)
{
    // A "<table" starting exactly at position counts.
    const size_t at = page.rfind(tableOpen, position);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

std::optional<size_t> findTableStartAfter(std::string_view page, size_t position)
{
    // A "<table" starting exactly at position is skipped.
    const size_t at = page.find(tableOpen, position + 1);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

std::optional<std::string_view> stretchThroughTableEnds(std::string_view page, size_t start, int ends)
{
    size_t at = start;
    for (int i = 0; i < ends; ++i) {
        // Each search starts one byte past the previous match, and the first starts at start+1.
        // With ends 2, the stretch ends at the second match plus 7 bytes, just past its ">".
        at = page.find(tableClose, at + 1);
        if (at == std::string_view::npos)
            return std::nullopt;
    }
    // With no ends the loop never runs, and this keeps the result empty.
    if (ends < 1)
        return std::nullopt;
    return page.substr(start, at + tableClose.size() - start);
}

} // namespace nimbra::forecast
