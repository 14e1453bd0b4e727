// Brings a fax modem back to command mode after a failed call: the escape
// sequence, a pause, ATZ, and a wait for "OK", up to eleven times.
//
// The reset never blocks: it is a sequence of steps, and each step says how
// long its owner waits before the next one (a line drives it with a timer,
// so the window's thread stays free for the other lines).
//
//   ModemReset reset(port, log);
//   for (auto wait = reset.step(); wait; wait = reset.step())
//       sleepOrArmATimer(*wait);
//   reset.answered();
#pragma once

#include "faxsend/tick.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace nimbra {
class LogSink;
}

namespace nimbra::fax {
class ComPort;
}

namespace nimbra::distribution {

inline constexpr int kModemResetTries = 11;

class ModemReset {
public:
    ModemReset(fax::ComPort& port, LogSink& log);
    ~ModemReset();
    ModemReset(const ModemReset&) = delete;
    ModemReset& operator=(const ModemReset&) = delete;

    // Does the next step; returns how long to wait before the following one,
    // or nothing when the reset is over. Never fails the distribution: a
    // modem that does not answer within the tries is left as it is (the next
    // call will most likely fail and be logged), and a port that cannot be
    // used is reported in the log.
    std::optional<std::chrono::milliseconds> step();
    // Whether the modem answered "OK".
    bool answered() const { return answered_; }

private:
    enum class Phase { Escape, Reset, Await, Over };

    std::optional<std::chrono::milliseconds> escape();
    std::optional<std::chrono::milliseconds> awaitOk();
    void endAwait();

    fax::ComPort& port_;
    LogSink& log_;
    Phase phase_ = Phase::Escape;
    int tries_ = 0;
    fax::Tick expiry_ = 0;
    std::size_t matched_ = 0;     // characters of "OK" seen in order
    bool suspended_ = false;      // dispatch held while the answer is read here
    bool wasSuspended_ = false;
    bool answered_ = false;
};

} // namespace nimbra::distribution
