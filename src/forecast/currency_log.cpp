/*
 * Keeps the currency log in a vector and answers the same queries as the database table by
 * scanning the rows. The two latest-fetch queries share one scan, and a filter decides which rate
 * dates count.
 */
#include "currency_log.h"

#include <algorithm>

namespace nimbra::forecast {

// Works in two passes: the first finds the greatest rate date the filter keeps, and the second
// finds that date's greatest fetch time. Fetch times are compared as text, which orders the
// "YYYY-MM-DD hh:mm:ss" form by time.
std::optional<CurrencyFetch> MemoryCurrencyLog::latestFetchWhere(bool (*keep)(int currFor, int day), int day) const
{
    std::optional<int> date;
    for (const auto& r : rows_)
        if (keep(r.currFor, day) && (!date || r.currFor > *date))
            date = r.currFor;
    if (!date)
        return std::nullopt;
    CurrencyFetch fetch{*date, {}};
    for (const auto& r : rows_)
        if (r.currFor == *date && r.getAt > fetch.getAt)
            fetch.getAt = r.getAt;
    return fetch;
}

std::optional<CurrencyFetch> MemoryCurrencyLog::latestFetch()
{
    // This filter keeps every date, and the 0 is never looked at.
    return latestFetchWhere([](int, int) { return true; }, 0);
}

std::optional<CurrencyFetch> MemoryCurrencyLog::latestFetchBefore(int day)
{
    return latestFetchWhere([](int currFor, int before) { return currFor < before; }, day);
}

std::vector<CurrencyRecord> MemoryCurrencyLog::ratesOf(const CurrencyFetch& fetch,
                                                      std::span<const std::string_view> codes)
{
    std::vector<CurrencyRecord> out;
    for (const auto& r : rows_)
        if (r.currFor == fetch.currFor && r.getAt == fetch.getAt
            && std::find(codes.begin(), codes.end(), r.kodeC) != codes.end())
            out.push_back(r);
    // stable_sort keeps rows with equal names in the order they were appended.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.valName < b.valName; });
    return out;
}

} // namespace nimbra::forecast
