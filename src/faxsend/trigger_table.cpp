#include "trigger_table.h"

#include "common/fax_codes.h"

#include <algorithm>

namespace nimbra::fax {

namespace {
constexpr int kCounterLimit = 4096; // the counter hands out counter × 8 below this
constexpr int kReuseLimit = 4096;   // handles taken from free slots stay at or below this
} // namespace

bool TriggerTable::handleInUse(int base) const
{
    return std::any_of(timers_.begin(), timers_.end(), [&](const auto& t) { return (t.handle & ~7) == base; })
        || std::any_of(watches_.begin(), watches_.end(), [&](const auto& w) { return (w.handle & ~7) == base; });
}

int TriggerTable::allocateHandle()
{
    if (counter_ < kCounterLimit)
        return 8 * counter_++;
    for (int base = 8; base <= kReuseLimit; base += 8)
        if (!handleInUse(base))
            return base;
    return ecNoMoreTriggers;
}

int TriggerTable::newTimer()
{
    const int handle = allocateHandle();
    if (handle < 0)
        return handle;
    TimerTrigger timer;
    timer.handle = handle;
    timers_.push_back(timer);
    return handle;
}

int TriggerTable::armTimer(int handle, Tick ticks, bool activate, Tick now)
{
    const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t.handle == handle; });
    if (it == timers_.end())
        return ecBadTriggerHandle;
    if (!activate) {
        it->active = false;
        return ecOK;
    }
    if (ticks != 0)
        it->lengthTicks = std::min(ticks, kMaxTimerTicks);
    it->startTick = now;
    it->expiryTick = now + it->lengthTicks;
    it->active = true;
    return ecOK;
}

int TriggerTable::newStatusWatch(int kind)
{
    if (kind < wkModemLines || kind > wkWritten)
        return ecBadArgument;
    const int base = allocateHandle();
    if (base < 0)
        return base;
    StatusWatch watch;
    watch.handle = base + kind;
    watch.kind = kind;
    watches_.push_back(watch);
    return watch.handle;
}

StatusWatch* TriggerTable::findWatch(int handle)
{
    const auto it = std::find_if(watches_.begin(), watches_.end(), [&](const auto& w) { return w.handle == handle; });
    return it == watches_.end() ? nullptr : &*it;
}

int TriggerTable::armStatusWatch(int handle, std::uint16_t value, bool activate)
{
    StatusWatch* watch = findWatch(handle);
    if (!watch)
        return ecBadTriggerHandle;
    watch->value = value;
    watch->active = activate;
    watch->fired = 0;
    return ecOK;
}

int TriggerTable::drop(int handle)
{
    const auto before = timers_.size() + watches_.size();
    std::erase_if(timers_, [&](const auto& t) { return t.handle == handle; });
    std::erase_if(watches_, [&](const auto& w) { return w.handle == handle; });
    return timers_.size() + watches_.size() < before ? ecOK : ecBadTriggerHandle;
}

void TriggerTable::clear()
{
    timers_.clear();
    watches_.clear();
    counter_ = 1;
}

std::optional<int> TriggerTable::takeExpiredTimer(Tick now)
{
    for (auto& timer : timers_) {
        if (timer.active && timerExpired(timer.expiryTick, now)) {
            timer.active = false;
            return timer.handle;
        }
    }
    return std::nullopt;
}

std::optional<Tick> TriggerTable::nextExpiry(Tick now) const
{
    std::optional<Tick> earliest;
    for (const auto& timer : timers_) {
        if (!timer.active)
            continue;
        if (!earliest || static_cast<std::int32_t>(timer.expiryTick - now) < static_cast<std::int32_t>(*earliest - now))
            earliest = timer.expiryTick;
    }
    return earliest;
}

} // namespace nimbra::fax
