// The fax engine's timers and fixed amounts, in one place. Times are in
// ticks of 55 ms.
#pragma once

#include "tick.h"

#include <cstddef>
#include <cstdint>

namespace nimbra::fax::engine {

// Waiting for the modem's answer to a command: 10 s.
constexpr Tick kCommandTimeout = 182;
// Waiting for room or for the drain of the output while page data goes out:
// 60 s, long enough for a full buffer at the slowest rate.
constexpr Tick kDataTimeout = 1092;
// Waiting for the modem's XON after CONNECT for page data: 1 s; a modem that
// sends none is simply written to after that.
constexpr Tick kXonWait = 18;
// Waiting for the far end's answer to MPS or EOP: 3 s (T.30's T4), then the
// message is repeated.
constexpr Tick kPostPageAnswer = 54;
// Waiting for OK to ATH: about 1.4 s, then the line is dropped by force.
constexpr Tick kHangUpAnswer = 26;
// Class 2: waiting for CONNECT after AT+FDT, while the modem itself trains
// with the far end: 30 s.
constexpr Tick kPageConnectWait = 546;
// Class 2: the pause before AT+FDT for the next page: about 0.3 s.
constexpr Tick kNextPagePause = 5;
// AT+FTM=? is over 2 s after its last line at the latest.
constexpr Tick kFtmQuietTicks = 36;

// The line speed between computer and modem for commands.
constexpr std::uint32_t kCommandLineSpeed = 19200;
// Room the output needs before page data is written.
constexpr std::uint16_t kRoomForData = 4096;
// The post-page message goes out at most this often.
constexpr int kMostPostPageTries = 3;
// DCS and training go out at most this often while the far end answers with
// neither CFR nor FTT (it starts over with its DIS when it missed them, or we
// missed its CFR); then the call says goodbye and fails.
constexpr int kMostTrainingTries = 3;
// Class 2: pages the far end refused may be sent again this often per fax.
constexpr int kMostPageRetries = 2;
// The default init is sent this often while the class is detected.
constexpr int kInitTries = 2;
// White lines before every page.
constexpr int kLeadingBlankLines = 8;
// Error correction: the pause before PPS, EOR, CTC and RR, which with the 40
// ms before AT+FTH=3 makes T.30's 75 ms between two signals.
constexpr int kEcmMessageGapMs = 35;

} // namespace nimbra::fax::engine
