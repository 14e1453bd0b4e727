#include "mh_encoder.h"

#include "mh_codes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace nimbra::fax {

namespace {

// A code word as it goes into the LSB-first bit stream: its first bit lowest.
struct StreamCode {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;
};

constexpr StreamCode streamCode(const char* text)
{
    StreamCode c;
    for (; text[c.length] != '\0'; ++c.length)
        if (text[c.length] == '1')
            c.bits |= 1u << c.length;
    return c;
}

// For each colour and run 0..2560: the make-up code (when the run is 64 or
// more) and the terminating code joined into one stream code of at most 25 bits.
struct RunTable {
    StreamCode runs[2][kMaxMakeUp + 1];
    StreamCode largestMakeUp = streamCode(extendedMakeUpCodes().back().bits);

    RunTable()
    {
        for (int colour = 0; colour < 2; ++colour) {
            const auto term = terminatingCodes(static_cast<Colour>(colour));
            const auto makeUp = makeUpCodes(static_cast<Colour>(colour));
            const auto extended = extendedMakeUpCodes();
            for (int run = 0; run <= kMaxMakeUp; ++run) {
                const StreamCode t = streamCode(term[static_cast<std::size_t>(run % 64)].bits);
                if (run < 64) {
                    runs[colour][run] = t;
                    continue;
                }
                const std::size_t index = static_cast<std::size_t>(run / 64 - 1);
                const StreamCode m = streamCode(index < makeUp.size() ? makeUp[index].bits
                                                                      : extended[index - makeUp.size()].bits);
                runs[colour][run] = {m.bits | t.bits << m.length, static_cast<std::uint8_t>(m.length + t.length)};
            }
        }
    }
};

const RunTable& runTable()
{
    static const RunTable table;
    return table;
}

// Big-endian load of up to 8 bytes; *loaded tells how many were available.
inline std::uint64_t loadBits(const std::uint8_t* p, int available, int* loaded)
{
    if (available >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        *loaded = 8;
        if constexpr (std::endian::native == std::endian::little)
            w = __builtin_bswap64(w);
        return w;
    }
    std::uint64_t w = 0;
    for (int i = 0; i < available; ++i)
        w |= static_cast<std::uint64_t>(p[i]) << (56 - 8 * i);
    *loaded = available;
    return w;
}

// First pixel at or after p (below n) that is not `black`, or n.
inline int nextChange(const std::uint8_t* raw, int p, int n, bool black)
{
    const int bytes = (n + 7) / 8;
    while (p < n) {
        const int byte = p >> 3;
        const int bit = p & 7;
        int loaded;
        std::uint64_t w = loadBits(raw + byte, bytes - byte, &loaded);
        if (black)
            w = ~w;
        w <<= bit;
        const int valid = std::min(loaded * 8 - bit, n - p);
        const int zeros = w == 0 ? 64 : std::countl_zero(w);
        if (zeros < valid)
            return p + zeros;
        p += valid;
    }
    return n;
}

} // namespace

MhLineCoder::MhLineCoder(int width) : width_(width)
{
    if (width < 1 || width > 32768)
        throw std::invalid_argument("fax line width out of range");
    runTable();
    // At most one run per pixel plus the final one, 25 bits each, and framing.
    out_.resize(static_cast<std::size_t>(width + 1) * 4 + 16);
}

int MhLineCoder::rawBytesRead(int width, int margin, bool doubleWidth)
{
    margin = std::clamp(margin, 0, width);
    const int pixels = doubleWidth ? std::max(0, width - 2 * margin) / 2 : width - margin;
    return (pixels + 7) / 8;
}

inline void MhLineCoder::put(std::uint32_t bits, int count)
{
    acc_ |= static_cast<std::uint64_t>(bits) << accBits_;
    accBits_ += count;
    if (accBits_ >= 32) {
        std::uint8_t* p = out_.data() + size_;
        p[0] = static_cast<std::uint8_t>(acc_);
        p[1] = static_cast<std::uint8_t>(acc_ >> 8);
        p[2] = static_cast<std::uint8_t>(acc_ >> 16);
        p[3] = static_cast<std::uint8_t>(acc_ >> 24);
        size_ += 4;
        acc_ >>= 32;
        accBits_ -= 32;
    }
}

void MhLineCoder::putRun(int colour, int run)
{
    const RunTable& table = runTable();
    // Runs beyond the largest make-up code: make-up 2560 until the rest fits.
    for (; run > kMaxMakeUp; run -= kMaxMakeUp)
        put(table.largestMakeUp.bits, table.largestMakeUp.length);
    const StreamCode& c = table.runs[colour][run];
    put(c.bits, c.length);
}

void MhLineCoder::finish()
{
    // Zero fill to the byte boundary and one 0 byte more: two 0 bytes when the
    // codes end on a boundary.
    const int fill = accBits_ % 8 == 0 ? 16 : 8 - accBits_ % 8 + 8;
    put(0, fill);
    while (accBits_ > 0) {
        out_[size_++] = static_cast<std::uint8_t>(acc_);
        acc_ >>= 8;
        accBits_ -= 8;
    }
    acc_ = 0;
    accBits_ = 0;
}

std::span<const std::uint8_t> MhLineCoder::codeLine(const std::uint8_t* raw, int margin, bool doubleWidth)
{
    size_ = 0;
    acc_ = 0;
    accBits_ = 0;
    put(0x8000, 16);   // EOL behind four fill bits

    margin = std::clamp(margin, 0, width_);
    const int scale = doubleWidth ? 2 : 1;
    const int pixels = std::max(0, width_ - margin * scale) / scale;

    // The first run is white and includes the margin; every colour change in
    // the raw pixels ends a run; the last run reaches the line end.
    int position = 0;       // raw pixel where the current run starts
    int coded = 0;          // line pixels in runs already written
    int lead = margin * scale > width_ ? width_ : margin * scale;
    int colour = 0;
    for (;;) {
        const int end = nextChange(raw, position, pixels, colour != 0);
        if (end == pixels)
            break;
        const int run = lead + (end - position) * scale;
        putRun(colour, run);
        coded += run;
        lead = 0;
        position = end;
        colour ^= 1;
    }
    putRun(colour, width_ - coded);
    finish();
    return {out_.data(), size_};
}

std::span<const std::uint8_t> MhLineCoder::codeBlankLine()
{
    size_ = 0;
    acc_ = 0;
    accBits_ = 0;
    put(0x8000, 16);
    putRun(0, width_);
    finish();
    return {out_.data(), size_};
}

} // namespace nimbra::fax
