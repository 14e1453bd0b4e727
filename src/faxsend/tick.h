// The fax layer's time base: one tick is 55 ms of the monotonic millisecond
// clock. Every time limit of the port and of the fax engine is kept in ticks.
#pragma once

#include <cstdint>

namespace nimbra::fax {

using Tick = std::uint32_t;

constexpr std::uint32_t kMillisecondsPerTick = 55;
// The longest timer, about 25 days.
constexpr Tick kMaxTimerTicks = 39045157;

// Milliseconds of the monotonic clock.
std::uint64_t monotonicMilliseconds();

// The current tick: monotonic milliseconds / 55, kept to 32 bits.
Tick currentTick();

constexpr Tick ticksFromMilliseconds(std::uint32_t ms) { return ms / kMillisecondsPerTick; }

// Seconds to ticks and back, in the integer forms every setting uses
// (60 s = 1092 ticks, 10 s = 182 ticks).
constexpr Tick secondsToTicks(std::uint32_t seconds) { return static_cast<Tick>(std::uint64_t(seconds) * 1675 / 92); }
constexpr std::uint32_t ticksToSeconds(Tick ticks) { return static_cast<std::uint32_t>((std::uint64_t(ticks) + 9) * 92 / 1675); }

// True when a timer with expiry tick `expiry` has run out at `now`: the expiry
// lies behind the current tick. The comparison is by signed distance, so a tick
// counter that wraps between the start and the expiry neither fires the timer
// early nor holds it back (timers are capped far below half the counter range).
constexpr bool timerExpired(Tick expiry, Tick now)
{
    return static_cast<std::int32_t>(now - expiry) > 0;
}

} // namespace nimbra::fax
