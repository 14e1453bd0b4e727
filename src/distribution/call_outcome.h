// What the end of one fax call means for the distribution: the four outcomes
// it tells apart, whether the line rather than the subscriber failed, the
// text the call log keeps, and the modem initialisation of the next attempt.
#pragma once

#include <string>
#include <string_view>

namespace nimbra::distribution {

// Attempts to one subscriber in one pass, busy or failed alike.
inline constexpr int kMaxAttempts = 6;
// From this many failed attempts on the initialisation carries "*P6".
inline constexpr int kAttemptsBeforeP6 = 4;
// The call log's ErrMsg column and the log line keep this many characters.
inline constexpr size_t kErrorTextLength = 32;

struct CallOutcome {
    std::string text;        // the code's text, cut to kErrorTextLength characters
    bool success = false;    // 0
    bool cancelled = false;  // -6005: the operator's Cancel
    bool busy = false;       // -8064
    bool noAnswer = false;   // -8074
    // The line failed, not the call: the device cannot be read or written, or
    // the SIP gateway cannot be reached, refuses our credentials or has no
    // free media port for us. The line rests; the subscriber keeps his chances.
    bool lineFailure = false;
};

CallOutcome classifyCall(int code);

// The first `count` characters of a UTF-8 text.
std::string firstCharacters(std::string_view utf8, size_t count);

// "AT", "*P6" from the fifth attempt on, "M0" with the sound off (else "M2"),
// "S7=" and the dial wait: ATM2S7=120, AT*P6M0S7=60.
std::string modemInitString(int sendAttempts, bool soundOff, int dialWaitSeconds);

} // namespace nimbra::distribution
