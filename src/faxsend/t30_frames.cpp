#include "t30_frames.h"

#include "common/ascii_case.h"

#include <algorithm>
#include <cctype>

namespace nimbra::fax {

// Bits 11-14 of a DCS for each rate (T.30): V.27 ter 2400 0000, 4800 0100;
// V.29 7200 1100, 9600 1000; V.17 12000 0101, 14400 0001; bit 11 first.
const std::array<RateRow, 7> kRateTable{{
    {0, "", 0, 0, 0},
    {2400, "V.27 ter", 24, 24, 0x00},
    {4800, "V.27 ter", 48, 48, 0x08},
    {7200, "V.29", 72, 72, 0x0C},
    {9600, "V.29", 96, 96, 0x04},
    {12000, "V.17", 121, 122, 0x28},
    {14400, "V.17", 145, 146, 0x20},
}};

namespace {

// Minimum scan-line times (normal, fine) by scan-time code.
constexpr int kScanTimes[8][2] = {{0, 0}, {5, 5}, {10, 5}, {10, 10}, {20, 10}, {20, 20}, {40, 20}, {40, 40}};

// DIS bits 21-23 (bit 21 lowest) to scan-time code.
constexpr int kDisScanCode[8] = {5, 1, 3, 4, 7, 6, 2, 0};

// FIF octet and mask of T.30 bit n (1-based).
constexpr std::size_t octetOf(int bit) { return static_cast<std::size_t>((bit - 1) / 8); }
constexpr std::uint8_t maskOf(int bit) { return static_cast<std::uint8_t>(1u << ((bit - 1) % 8)); }

bool bitSet(std::span<const std::uint8_t> fif, int bit)
{
    return octetOf(bit) < fif.size() && (fif[octetOf(bit)] & maskOf(bit));
}

// DCS bits 21-23 (bit 21 = 0x10 of the third octet) for a scan time in ms.
std::uint8_t dcsScanBits(int scanMs)
{
    switch (scanMs) {
    case 0: return 0x70;
    case 5: return 0x10;
    case 10: return 0x20;
    case 40: return 0x40;
    default: return 0x00; // 20 ms
    }
}

std::vector<std::uint8_t> frame(std::uint8_t control, std::uint8_t fcf, std::span<const std::uint8_t> fif)
{
    std::vector<std::uint8_t> bytes{0xFF, control, fcf};
    for (const std::uint8_t b : fif) {
        bytes.push_back(b);
        if (b == DLE)
            bytes.push_back(DLE);
    }
    bytes.push_back(DLE);
    bytes.push_back(ETX);
    return bytes;
}

} // namespace

int scanTimeMs(int scanTimeCode, bool fine)
{
    return kScanTimes[std::clamp(scanTimeCode, 0, 7)][fine ? 1 : 0];
}

RemoteCapabilities decodeDis(std::span<const std::uint8_t> fif)
{
    RemoteCapabilities remote;
    remote.rates[1] = remote.rates[2] = true;
    // Data signalling rates, bits 11-14: 1x00 adds V.29, 1101 adds V.17.
    const bool b11 = bitSet(fif, 11), b12 = bitSet(fif, 12), b13 = bitSet(fif, 13), b14 = bitSet(fif, 14);
    if (b11 && !b13)
        remote.rates[3] = remote.rates[4] = true;
    if (b11 && b12 && !b13 && b14)
        remote.rates[5] = remote.rates[6] = true;
    remote.fine = bitSet(fif, 15);
    // Width, bits 17-18: 10 is 215 and 255 mm, 01 adds 303 mm.
    remote.wide = bitSet(fif, 17) != bitSet(fif, 18);
    const int scanBits = (bitSet(fif, 21) ? 1 : 0) | (bitSet(fif, 22) ? 2 : 0) | (bitSet(fif, 23) ? 4 : 0);
    remote.scanTimeCode = kDisScanCode[scanBits];
    remote.twoDimensional = bitSet(fif, 16);
    // Bits beyond 24 count only when the extension bit announces them.
    const bool extended = bitSet(fif, 24);
    remote.errorCorrection = extended && bitSet(fif, 27);
    remote.t6 = remote.errorCorrection && bitSet(fif, 31);
    return remote;
}

TransferMode chooseTransferMode(const RemoteCapabilities& remote, FaxCoding mostCompact, bool wantEcm)
{
    TransferMode mode;
    mode.errorCorrection = wantEcm && remote.errorCorrection;
    if (mostCompact >= FaxCoding::MMR && mode.errorCorrection && remote.t6)
        mode.coding = FaxCoding::MMR;
    else if (mostCompact >= FaxCoding::MR && remote.twoDimensional)
        mode.coding = FaxCoding::MR;
    return mode;
}

DcsParameters decodeDcs(std::span<const std::uint8_t> fif)
{
    DcsParameters dcs;
    const std::uint8_t rateBits = fif.size() > 1 ? fif[1] & 0x3C : 0;
    for (int index = kLowestRate; index <= kHighestRate; ++index)
        if (kRateTable[index].dcsRateBits == rateBits)
            dcs.rateIndex = index;
    dcs.fine = bitSet(fif, 15);
    dcs.wide = bitSet(fif, 17);
    const std::uint8_t scanBits = fif.size() > 2 ? fif[2] & 0x70 : 0;
    for (const int ms : {0, 5, 10, 20, 40})
        if (dcsScanBits(ms) == scanBits)
            dcs.scanMs = ms;
    return dcs;
}

RateSet localRatesFrom(std::string_view answer)
{
    RateSet local{};
    local[1] = local[2] = true;
    // Codes are separated by commas; "72" must not be found inside "172".
    auto has = [&](std::string_view code) {
        for (std::size_t at = answer.find(code); at != std::string_view::npos; at = answer.find(code, at + 1)) {
            const bool startOk = at == 0 || !std::isdigit(static_cast<unsigned char>(answer[at - 1]));
            const std::size_t end = at + code.size();
            const bool endOk = end >= answer.size() || !std::isdigit(static_cast<unsigned char>(answer[end]));
            if (startOk && endOk)
                return true;
        }
        return false;
    };
    local[3] = has("72");
    local[4] = has("96");
    local[5] = has("121");
    local[6] = has("145");
    return local;
}

int chooseRate(const RateSet& local, const RateSet& remote, std::uint32_t desiredBps)
{
    for (int index = kHighestRate; index >= kLowestRate; --index)
        if (local[index] && remote[index] && kRateTable[index].bitsPerSecond <= desiredBps)
            return index;
    return kLowestRate;
}

int stepDownRate(int current, const RateSet& local, const RateSet& remote)
{
    for (int index = current - 1; index >= kLowestRate; --index)
        if (local[index] && remote[index])
            return index;
    return 0;
}

int minimumLineLength(int scanMs, std::uint32_t bitsPerSecond)
{
    return static_cast<int>(static_cast<std::uint64_t>(scanMs) * bitsPerSecond / 8000);
}

std::vector<std::uint8_t> tsiFrame(std::string_view stationId)
{
    // Upper case, padded to 20 and sent last character first, so the
    // padding goes out first.
    std::string id = asciiUpper(stationId.substr(0, 20));
    id.resize(20, ' ');
    const std::vector<std::uint8_t> fif(id.rbegin(), id.rend());
    return frame(kControlMore, fcfSendTsi, fif);
}

std::vector<std::uint8_t> dcsFrame(int rateIndex, bool fine, bool wide, int scanMs, TransferMode mode)
{
    std::array<std::uint8_t, 4> fif{};
    const bool mr = mode.coding == FaxCoding::MR;
    const bool mmr = mode.coding == FaxCoding::MMR;
    if (mode.errorCorrection)
        scanMs = 0;
    fif[1] = static_cast<std::uint8_t>(maskOf(10) | kRateTable[rateIndex].dcsRateBits | (fine ? maskOf(15) : 0)
                                       | (mr ? maskOf(16) : 0));
    fif[2] = static_cast<std::uint8_t>((wide ? maskOf(17) : 0) | maskOf(20) | dcsScanBits(scanMs) | maskOf(24));
    // Bit 28 clear: 256-octet frames.
    fif[3] = static_cast<std::uint8_t>((mode.errorCorrection ? maskOf(27) : 0) | (mmr ? maskOf(31) : 0));
    return frame(kControlFinal, fcfSendDcs, fif);
}

std::vector<std::uint8_t> ppsFrame(std::uint8_t fcf2, int page, int block, int frames)
{
    const std::array<std::uint8_t, 4> fif{fcf2, static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(block),
                                          static_cast<std::uint8_t>(frames - 1)};
    return frame(kControlFinal, fcfSendPps, fif);
}

std::vector<std::uint8_t> eorFrame(std::uint8_t fcf2)
{
    return frame(kControlFinal, fcfSendEor, std::array<std::uint8_t, 1>{fcf2});
}

std::vector<std::uint8_t> ctcFrame(int rateIndex)
{
    const std::array<std::uint8_t, 2> fif{0x00, kRateTable[rateIndex].dcsRateBits};
    return frame(kControlFinal, fcfSendCtc, fif);
}

FrameMap framesRequested(std::span<const std::uint8_t> pprFif)
{
    FrameMap map;
    for (int n = 0; n < 256; ++n)
        map[static_cast<std::size_t>(n)] = bitSet(pprFif, n + 1);
    return map;
}

std::vector<std::uint8_t> shortFrame(std::uint8_t fcf)
{
    return frame(kControlFinal, fcf, {});
}

std::string identifierFrom(std::span<const std::uint8_t> fif)
{
    std::string id(fif.begin(), fif.begin() + static_cast<long>(std::min<std::size_t>(fif.size(), 20)));
    std::reverse(id.begin(), id.end());
    const auto first = id.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return id.substr(first, id.find_last_not_of(' ') - first + 1);
}

} // namespace nimbra::fax
