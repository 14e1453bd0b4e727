// The T.30 side of a Class 1 call: the rate table, what a DIS offers, the
// frames the sender writes (TSI, DCS, MPS, EOP, DCN, and for error correction
// PPS, EOR, CTC, RR), what a PPR asks for, and the rate and coding policy.
//
// Frame octets are in Class 1 order: T.30's bit 1 of an FIF is the lowest bit
// of its first octet, and the FCFs below are the octets as the modem delivers
// them (TSI 0x43 is T.30's 0x42 with the X bit set).
#pragma once

#include "faxconv/page_coder.h"

#include <array>
#include <bitset>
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
    // Error correction mode (T.30 Annex A).
    fcfSendPps = 0xBF,
    fcfSendEor = 0xCF,
    fcfSendCtc = 0x13,
    fcfSendRr = 0x6F,
};

// The second FCF of PPS and EOR: what follows the partial page.
constexpr std::uint8_t kFcf2Null = 0x00;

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
    fcfPpr = 0xBC,
    fcfRnr = 0xEC,
    fcfCtr = 0xC4,
    fcfErr = 0x1C,
    fcfCrp = 0x1A,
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
    bool twoDimensional = false; // MR (bit 16)
    bool errorCorrection = false; // ECM (bit 27)
    bool t6 = false;             // MMR (bit 31), only together with ECM
};

// How the pages of a call go out.
struct TransferMode {
    FaxCoding coding = FaxCoding::MH;
    bool errorCorrection = false;
};

// The coding and error correction for a call: ECM when both sides want it;
// the most compact coding the far end offers, at most `mostCompact` (MMR only
// with ECM).
TransferMode chooseTransferMode(const RemoteCapabilities& remote, FaxCoding mostCompact, bool wantEcm);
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
// DCS; with error correction the scan time is 0 ms whatever `scanMs` says,
// and the frames hold 256 octets.
std::vector<std::uint8_t> dcsFrame(int rateIndex, bool fine, bool wide, int scanMs, TransferMode mode = {});
std::vector<std::uint8_t> shortFrame(std::uint8_t fcf); // MPS, EOP, DCN, RR: final, no FIF
// PPS: `fcf2` (kFcf2Null, MPS or EOP), the page and block counters (modulo
// 256) and the number of frames of the partial page (1 to 256).
std::vector<std::uint8_t> ppsFrame(std::uint8_t fcf2, int page, int block, int frames);
std::vector<std::uint8_t> eorFrame(std::uint8_t fcf2);
// CTC: the rate of the retransmissions that follow, coded as in DCS.
std::vector<std::uint8_t> ctcFrame(int rateIndex);

// The frames a PPR asks for again: bit n of its FIF (frame n) set.
using FrameMap = std::bitset<256>;
FrameMap framesRequested(std::span<const std::uint8_t> pprFif);

// The remote identifier from a CSI or TSI FIF: 20 characters sent last
// character first, turned round and trimmed.
std::string identifierFrom(std::span<const std::uint8_t> fif);

} // namespace nimbra::fax
