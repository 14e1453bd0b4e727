// Finding the stretch of a page that holds the wanted table: a search text, the
// "<table" that starts the stretch and a count of "/table>" ends. All
// comparisons are byte by byte; a comparison near the end of the page sees only
// the bytes that remain.
#pragma once

#include <optional>
#include <string_view>

namespace nimbra::forecast {

// The count of table ends lies between 1 and 16 (the store holds 16 tables);
// throws std::invalid_argument otherwise.
void requireTableEnds(int tableEnds);

// The first position, up to the page's second-to-last byte, where the page
// begins with `search`.
std::optional<size_t> findSearchText(std::string_view page, std::string_view search);

// The nearest "<table" at or before `position` (forecast page).
std::optional<size_t> findTableStartBefore(std::string_view page, size_t position);
// The first "<table" after `position` (currency page).
std::optional<size_t> findTableStartAfter(std::string_view page, size_t position);

// Counts `ends` "/table>" forward from `start`, each found one position after
// the previous; returns the stretch from `start` through the last one's ">".
std::optional<std::string_view> stretchThroughTableEnds(std::string_view page, size_t start, int ends);

} // namespace nimbra::forecast
