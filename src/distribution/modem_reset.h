// Brings the fax modem back to command mode after a failed call: the escape
// sequence, a pause, ATZ, and a wait for "OK", up to eleven times.
#pragma once

namespace nimbra {
class LogSink;
}

namespace nimbra::fax {
class ComPort;
}

namespace nimbra::distribution {

inline constexpr int kModemResetTries = 11;

// Never fails the distribution: a modem that does not answer within the
// tries is left as it is (the next call will most likely fail and be logged).
// The wait for "OK" lets the owner's events run through the port's
// ProcessMessages. A port that cannot be used is reported in the log.
// Returns whether the modem answered.
bool ModemReset(fax::ComPort& port, LogSink& log);

} // namespace nimbra::distribution
