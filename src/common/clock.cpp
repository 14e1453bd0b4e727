#include "clock.h"

#include "day_numbers.h"

#include <atomic>
#include <ctime>

namespace nimbra {

namespace {
const SystemClock systemClock;
std::atomic<const Clock*> current{&systemClock};
} // namespace

int DateTime::dayOfWeek() const
{
    // Day number 2 (1 January 1900) was a Monday.
    const int n = dayNumber(year, month, day);
    return ((n - 2) % 7 + 7) % 7 + 1;
}

DateTime DateTime::addSeconds(long long seconds) const
{
    long long total = static_cast<long long>(dayNumber(year, month, day)) * 86400
                      + hour * 3600 + minute * 60 + second + seconds;
    long long days = total / 86400;
    long long rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DateTime r = fromDayNumber(static_cast<int>(days));
    r.hour = static_cast<int>(rest / 3600);
    r.minute = static_cast<int>(rest / 60 % 60);
    r.second = static_cast<int>(rest % 60);
    r.millisecond = millisecond;
    return r;
}

DateTime DateTime::addDays(int days) const
{
    DateTime r = fromDayNumber(dayNumber(year, month, day) + days);
    r.hour = hour;
    r.minute = minute;
    r.second = second;
    r.millisecond = millisecond;
    return r;
}

DateTime DateTime::date() const
{
    return DateTime{year, month, day, 0, 0, 0, 0};
}

DateTime SystemClock::now() const
{
    const auto tp = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(ms)};
}

const Clock& programClock()
{
    return *current.load();
}

DateTime now()
{
    return programClock().now();
}

ScopedClock::ScopedClock(const Clock& replacement) : previous_(current.exchange(&replacement)) {}

ScopedClock::~ScopedClock()
{
    current.store(previous_);
}

} // namespace nimbra
