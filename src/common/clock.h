// The program's one source of "now" and "today" (local time).
//
// Production code calls nimbra::now(); tests install a FixedClock with
// ScopedClock so that weekdays, log prefixes and file stamps are predictable.
#pragma once

#include <chrono>

namespace nimbra {

// A local calendar date and wall-clock time, millisecond resolution.
struct DateTime {
    int year = 1899;
    int month = 12;      // 1..12
    int day = 30;        // 1..31
    int hour = 0;        // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    // Monday 1 ... Sunday 7.
    int dayOfWeek() const;
    // The same moment shifted by whole seconds (crosses days, months, years).
    DateTime addSeconds(long long seconds) const;
    // The same time of day, whole days later (negative: earlier).
    DateTime addDays(int days) const;
    // Midnight of the same day.
    DateTime date() const;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

// The machine's clock in the local time zone.
class SystemClock final : public Clock {
public:
    DateTime now() const override;
};

// A clock that stands still until it is set or advanced.
class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime at) : at_(at) {}
    DateTime now() const override { return at_; }
    void set(DateTime at) { at_ = at; }
    void advance(long long seconds) { at_ = at_.addSeconds(seconds); }

private:
    DateTime at_;
};

// The clock every part of the program reads.
const Clock& programClock();

// Shorthand for programClock().now().
DateTime now();

// Replaces the program's clock for the lifetime of this object (tests).
class ScopedClock {
public:
    explicit ScopedClock(const Clock& replacement);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

} // namespace nimbra
