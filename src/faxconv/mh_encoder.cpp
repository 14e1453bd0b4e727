#include "mh_encoder.h"

#include "mh_codes.h"
#include "mh_run_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace nimbra::fax {

const MhRunTable& MhRunTable::get()
{
    static const MhRunTable table = [] {
        MhRunTable t;
        t.largestMakeUp = streamCode(extendedMakeUpCodes().back().bits);
        for (int colour = 0; colour < 2; ++colour) {
            const auto term = terminatingCodes(static_cast<Colour>(colour));
            const auto makeUp = makeUpCodes(static_cast<Colour>(colour));
            const auto extended = extendedMakeUpCodes();
            for (int run = 0; run <= kMaxMakeUp; ++run) {
                const StreamCode tc = streamCode(term[static_cast<std::size_t>(run % 64)].bits);
                if (run < 64) {
                    t.runs[colour][run] = tc;
                    continue;
                }
                const std::size_t index = static_cast<std::size_t>(run / 64 - 1);
                const StreamCode m = streamCode(index < makeUp.size() ? makeUp[index].bits
                                                                      : extended[index - makeUp.size()].bits);
                t.runs[colour][run] = {m.bits | tc.bits << m.length, static_cast<std::uint8_t>(m.length + tc.length)};
            }
        }
        return t;
    }();
    return table;
}

namespace {

// An EOL (eleven 0 bits and a 1) behind four 0 fill bits, first bit lowest.
constexpr std::uint32_t kEolWithFill = 0x8000;

// Up to 8 raw bytes as a big-endian word: the leftmost pixel is bit 63.
inline std::uint64_t loadPixels(const std::uint8_t* p, int bytes)
{
    if (bytes >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::little)
            w = __builtin_bswap64(w);
        return w;
    }
    std::uint64_t w = 0;
    for (int i = 0; i < bytes; ++i)
        w |= static_cast<std::uint64_t>(p[i]) << (56 - 8 * i);
    return w;
}

} // namespace

// The coded bits of one line. It lives on the stack of the coding function so
// that its state stays in registers (as members of the coder it would be
// reloaded after every byte store, since such a store may alias anything).
class MhLineCoder::LineBits {
public:
    explicit LineBits(std::uint8_t* out) : begin_(out), out_(out) {}

    // Fewer than 8 bits wait in the accumulator between calls. The code word
    // goes in above them, then all 8 accumulator bytes are stored at once
    // (the buffer has room past the end) and the output moves on by the whole
    // bytes among them; the rest stays for the next code.
    void put(std::uint32_t bits, int count)
    {
        acc_ |= static_cast<std::uint64_t>(bits) << pending_;
        pending_ += count;
        std::uint64_t bytes = acc_;
        if constexpr (std::endian::native == std::endian::big)
            bytes = __builtin_bswap64(bytes);
        std::memcpy(out_, &bytes, 8);
        out_ += pending_ >> 3;
        acc_ >>= pending_ & ~7;
        pending_ &= 7;
    }

    // The code words of a run in the colour whose codes are `codes`.
    void putRun(const MhRunTable& table, const StreamCode* codes, int run)
    {
        // Runs beyond the largest make-up code: make-up 2560 until the rest fits.
        for (; run > kMaxMakeUp; run -= kMaxMakeUp)
            put(table.largestMakeUp.bits, table.largestMakeUp.length);
        put(codes[run].bits, codes[run].length);
    }

    // Zero fill to the byte boundary and one 0 byte more: two 0 bytes when
    // the codes end on a boundary. Returns the line's length in bytes.
    std::size_t finish()
    {
        put(0, 16 - pending_);
        return static_cast<std::size_t>(out_ - begin_);
    }

private:
    std::uint8_t* const begin_;
    std::uint8_t* out_;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
};

MhLineCoder::MhLineCoder(int width) : width_(width), table_(&MhRunTable::get())
{
    if (width < 1 || width > 32768)
        throw std::invalid_argument("fax line width out of range");
    // At most one run per pixel plus the final one, 25 bits each, the framing,
    // and room for the 8-byte stores of LineBits past the end.
    out_.resize(static_cast<std::size_t>(width + 1) * 4 + 16 + 8);
}

int MhLineCoder::rawBytesRead(int width, int margin, bool doubleWidth)
{
    margin = std::clamp(margin, 0, width);
    const int pixels = doubleWidth ? std::max(0, width - 2 * margin) / 2 : width - margin;
    return (pixels + 7) / 8;
}

std::span<const std::uint8_t> MhLineCoder::codeLine(const std::uint8_t* raw, int margin, bool doubleWidth)
{
    const MhRunTable& table = *table_;
    LineBits bits(out_.data());
    bits.put(kEolWithFill, 16);
    margin = std::clamp(margin, 0, width_);
    const int scale = doubleWidth ? 2 : 1;
    const int pixels = std::max(0, width_ - margin * scale) / scale;
    const int lead = std::min(margin * scale, width_);

    // The first run is white and includes the margin; every colour change in
    // the raw pixels ends a run; the last run reaches the line end. The raw
    // pixels are scanned 64 at a time: a bit of `changes` is set where a pixel
    // differs from the one before it (the pixel before the first is white).
    int coded = 0;                                   // line pixels in runs already written
    const StreamCode* codes = table.runs[0];     // the current run's colour
    const StreamCode* otherCodes = table.runs[1];
    std::uint64_t before = 0;                        // the previous word's last pixel, in bit 63
    for (int base = 0; base < pixels; base += 64) {
        const int count = std::min(64, pixels - base);
        const std::uint64_t word = loadPixels(raw + base / 8, (count + 7) / 8);
        std::uint64_t changes = word ^ (word >> 1 | before);
        before = word << 63;
        if (count < 64)
            changes &= ~std::uint64_t{0} << (64 - count);   // pixels from `pixels` on are not coded
        while (changes != 0) {
            const int offset = std::countl_zero(changes);
            changes &= ~(std::uint64_t{1} << 63 >> offset);
            const int end = lead + (base + offset) * scale;
            bits.putRun(table, codes, end - coded);
            coded = end;
            std::swap(codes, otherCodes);
        }
    }
    bits.putRun(table, codes, width_ - coded);
    return {out_.data(), bits.finish()};
}

std::span<const std::uint8_t> MhLineCoder::codeBlankLine()
{
    LineBits bits(out_.data());
    bits.put(kEolWithFill, 16);
    bits.putRun(*table_, table_->runs[0], width_);
    return {out_.data(), bits.finish()};
}

} // namespace nimbra::fax
