// The T.30 side of a Class 1 call: the rate table, what a DIS offers, the
// frames the sender writes (TSI, DCS, MPS, EOP, DCN) and the rate policy.
//
// Frame octets are in Class 1 order: T.30's bit 1 of an FIF is the lowest bit
// of its first octet, and the FCFs below are the octets as the modem delivers
// them (TSI 0x43 is T.30's 0x42 with the X bit set).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::fax {

constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t XON = 0x11;

// Control-field octets of an HDLC frame.
constexpr std::uint8_t kControlMore = 0x03;
constexpr std::uint8_t kControlFinal = 0x13;
constexpr std::uint8_t kFinalBit = 0x10;

// FCFs the sender writes (X bit set: it is the calling station).
enum SentFcf : std::uint8_t {
    fcfSendTsi = 0x43,
    fcfSendDcs = 0x83,
    fcfSendMps = 0x4F,
    fcfSendEop = 0x2F,
    fcfSendDcn = 0xFB,
};

// FCFs the sender recognises with the X bit (0x01) cleared.
enum ReceivedFcf : std::uint8_t {
    fcfCsi = 0x40,
    fcfTsi = 0x42,
    fcfFtt = 0x44,
    fcfRtn = 0x4C,
    fcfDis = 0x80,
    fcfDcs = 0x82,
    fcfCfr = 0x84,
    fcfDcn = 0xFA,
};

// Post-page answers, compared with the X bit as received.
enum PostPageFcf : std::uint8_t {
    fcfMcf = 0x8C,
    fcfRtnAnswer = 0x4C,
    fcfRtp = 0xCC,
};

constexpr std::uint8_t withoutXBit(std::uint8_t fcf) { return fcf & 0xFE; }

// One row of the rate table; indexes 1 to 6.
struct RateRow {
    std::uint32_t bitsPerSecond;
    const char* modulation;
    int tcfCode;             // AT+FTM= for the training check
    int pageCode;            // AT+FTM= for page data after CFR
    std::uint8_t dcsRateBits; // bits 11-14 of a DCS, in the FIF's second octet
};

constexpr int kLowestRate = 1;
constexpr int kHighestRate = 6;
// Index 0 is unused so that the table reads by the rate index.
extern const std::array<RateRow, 7> kRateTable;

// Rates as six flags by index (element 0 unused).
using RateSet = std::array<bool, 7>;

// The minimum scan-line time in ms for a Class 2 style scan-time code (0..7).
int scanTimeMs(int scanTimeCode, bool fine);

// What the answering machine's DIS offers.
struct RemoteCapabilities {
    RateSet rates{};         // always holds 2400 and 4800
    bool fine = false;
    bool wide = false;
    int scanTimeCode = 0;
};
RemoteCapabilities decodeDis(std::span<const std::uint8_t> fif);

// What a DCS sets.
struct DcsParameters {
    int rateIndex = 0;       // 0 when the rate bits name no rate of the table
    bool fine = false;
    bool wide = false;
    int scanMs = 20;
};
DcsParameters decodeDcs(std::span<const std::uint8_t> fif);

// The local rates from the modem's answer to AT+FTM=?.
RateSet localRatesFrom(std::string_view ftmAnswer);

// The highest index both sides have that does not exceed `desiredBps`;
// 2400 (index 1) when none does.
int chooseRate(const RateSet& local, const RateSet& remote, std::uint32_t desiredBps);
// The next lower index both sides have; 0 when there is none.
int stepDownRate(int current, const RateSet& local, const RateSet& remote);

// Bytes a coded line must at least have at this rate and scan time.
int minimumLineLength(int scanMs, std::uint32_t bitsPerSecond);

// Complete frames for the modem, each ending with DLE ETX (DLE in the body
// doubled).
std::vector<std::uint8_t> tsiFrame(std::string_view stationId);
std::vector<std::uint8_t> dcsFrame(int rateIndex, bool fine, bool wide, int scanMs);
std::vector<std::uint8_t> shortFrame(std::uint8_t fcf); // MPS, EOP, DCN: final, no FIF

// The remote identifier from a CSI or TSI FIF: 20 characters sent last
// character first, turned round and trimmed.
std::string identifierFrom(std::span<const std::uint8_t> fif);

} // namespace nimbra::fax
