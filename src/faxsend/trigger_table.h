// The dispatcher's timers and status watches, and the numbering of their
// handles. Pure bookkeeping: the dispatcher evaluates the watches against the
// device and the buffers, and guards the table with its lock.
#pragma once

#include "tick.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nimbra::fax {

// What a status watch looks at.
enum WatchKind : int {
    wkModemLines = 1,    // a watched modem line changed its level
    wkLineError = 2,     // a line-error bit of the mask is set
    wkOutputRoom = 3,    // output room at least the threshold
    wkOutputPending = 4, // output pending at most the threshold
    wkWritten = 5,       // something was written since the last evaluation
};

struct TimerTrigger {
    std::int32_t handle = 0;
    Tick startTick = 0;
    Tick expiryTick = 0;
    Tick lengthTicks = 0;        // reused when re-armed with length 0
    std::int32_t reserved = -1;
    bool active = false;
};

struct StatusWatch {
    std::int32_t handle = 0;     // a multiple of 8 plus the kind
    std::int32_t kind = 0;
    std::uint16_t value = 0;     // threshold (3, 4), error mask (2); kind 1: mask << 8 | levels when armed
    std::uint8_t active = 0;
    std::uint8_t fired = 0;
};

class TriggerTable {
public:
    // An inactive timer; its handle, or -5001 when no handle is left.
    int newTimer();
    // Restarts the timer for `ticks` (0: its previous length) or deactivates
    // it; -5003 for an unknown handle.
    int armTimer(int handle, Tick ticks, bool activate, Tick now);
    // An inactive status watch of `kind` (1..5); -1002 for another kind, -5001
    // when no handle is left.
    int newStatusWatch(int kind);
    // Sets the watch's value and active flag; -5003 for an unknown handle.
    int armStatusWatch(int handle, std::uint16_t value, bool activate);
    // Removes a timer or watch; -5003 when there is none with that handle.
    int drop(int handle);
    // Removes everything and restarts the numbering.
    void clear();

    // The first active timer that has run out, deactivated; its handle.
    std::optional<int> takeExpiredTimer(Tick now);
    // The earliest expiry tick of the active timers.
    std::optional<Tick> nextExpiry(Tick now) const;

    std::vector<StatusWatch>& watches() { return watches_; }
    const std::vector<StatusWatch>& watches() const { return watches_; }
    const std::vector<TimerTrigger>& timers() const { return timers_; }
    StatusWatch* findWatch(int handle);

private:
    int allocateHandle();
    bool handleInUse(int base) const;

    std::vector<TimerTrigger> timers_;
    std::vector<StatusWatch> watches_;
    int counter_ = 1;
};

} // namespace nimbra::fax
