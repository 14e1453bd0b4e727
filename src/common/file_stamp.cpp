#include "file_stamp.h"

#include "day_numbers.h"

#include <cstdio>

namespace nimbra {

std::string fileStamp(const DateTime& at)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d-%02d", at.day, at.month, at.year, at.hour, at.minute);
    return text;
}

std::string fileStamp()
{
    return fileStamp(now());
}

std::optional<DateTime> parseFileStamp(std::string_view name)
{
    // "DD-MM-YYYY hh-mm": 16 characters with fixed separators.
    static constexpr std::string_view shape = "00-00-0000 00-00";
    if (name.size() < shape.size())
        return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = name[i];
        if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i])
            return std::nullopt;
    }
    auto number = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i)
            v = v * 10 + (name[i] - '0');
        return v;
    };
    DateTime t{number(6, 4), number(3, 2), number(0, 2), number(11, 2), number(14, 2), 0, 0};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59)
        return std::nullopt;
    // Reject days past the month's end (31-02-2026) by a round trip.
    const DateTime check = fromDayNumber(dayNumber(t.year, t.month, t.day));
    if (check.day != t.day || check.month != t.month)
        return std::nullopt;
    return t;
}

} // namespace nimbra
