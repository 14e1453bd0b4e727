#include "page_coder.h"

#include "mh_run_table.h"
#include "nfx_format.h"

#include <algorithm>
#include <stdexcept>

namespace nimbra::fax {

namespace {

// Two-dimensional mode codes (T.4 4.2.1.3).
constexpr StreamCode kPass = streamCode("0001");
constexpr StreamCode kHorizontal = streamCode("001");
// Vertical modes by a1 - b1 + 3: VL3 .. V0 .. VR3.
constexpr StreamCode kVertical[7] = {
    streamCode("0000010"), streamCode("000010"), streamCode("010"), streamCode("1"),
    streamCode("011"), streamCode("000011"), streamCode("0000011"),
};
constexpr StreamCode kEol = streamCode("000000000001");
// Zero fill in front of MR's EOL and tag bit, so that they end a byte.
constexpr int kMrFillBits = 3;
// RTC is six EOLs; EOFB two.
constexpr int kRtcEols = 6;
// Sentinels at the line end behind the changing elements: enough for every
// look-ahead of the two-dimensional coder (b1 may skip one, b2 follows it).
constexpr int kSentinels = 3;

} // namespace

std::string_view codingName(FaxCoding coding)
{
    switch (coding) {
    case FaxCoding::MR: return "MR";
    case FaxCoding::MMR: return "MMR";
    default: return "MH";
    }
}

PageCoder::PageCoder(FaxCoding coding, int width, bool fine)
    : coding_(coding), width_(width), k_(fine ? 4 : 2)
{
    if (width < 1 || width > 32768)
        throw std::invalid_argument("fax line width out of range");
    if (coding == FaxCoding::MH)
        mh_.emplace(width);
    startPage();
}

void PageCoder::startPage()
{
    linesInBand_ = 0;
    acc_ = 0;
    pending_ = 0;
    // MMR's first line refers to an imaginary white line.
    reference_.assign(kSentinels, width_);
}

std::span<const std::uint8_t> PageCoder::codeLine(const std::uint8_t* raw)
{
    if (mh_)
        return mh_->codeLine(raw);
    out_.clear();
    findChanges(raw, changes_);
    if (coding_ == FaxCoding::MR) {
        const bool oneDimensional = linesInBand_ == 0;
        linesInBand_ = (linesInBand_ + 1) % k_;
        putEol(oneDimensional ? 1 : 0);
        if (oneDimensional)
            codeOneDimensional(changes_);
        else
            codeTwoDimensional(changes_, reference_);
        closeByte();
    } else {
        codeTwoDimensional(changes_, reference_);
    }
    std::swap(changes_, reference_);
    return out_;
}

std::span<const std::uint8_t> PageCoder::codeBlankLine()
{
    if (mh_)
        return mh_->codeBlankLine();
    const std::vector<std::uint8_t> white(static_cast<std::size_t>((width_ + 7) / 8), 0);
    codeLine(white.data());
    return out_;
}

std::span<const std::uint8_t> PageCoder::endPage()
{
    out_.clear();
    if (mh_) {
        out_.assign(std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
        return out_;
    }
    const int eols = coding_ == FaxCoding::MR ? kRtcEols : 2;
    for (int i = 0; i < eols; ++i) {
        if (coding_ == FaxCoding::MR && i == 0)
            putEol(1);
        else {
            put(kEol.bits, kEol.length);
            if (coding_ == FaxCoding::MR)
                put(1, 1);
        }
    }
    closeByte();
    startPage();
    return out_;
}

// ------------------------------------------------------------------- bits

void PageCoder::put(std::uint32_t bits, int count)
{
    acc_ |= static_cast<std::uint64_t>(bits) << pending_;
    pending_ += count;
    while (pending_ >= 8) {
        out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ >>= 8;
        pending_ -= 8;
    }
}

void PageCoder::closeByte()
{
    if (pending_ > 0)
        put(0, 8 - pending_);
}

// MR: fill, EOL and the tag bit (1: the line is one-dimensional), ending a byte.
void PageCoder::putEol(int tag)
{
    put(0, kMrFillBits);
    put(kEol.bits, kEol.length);
    put(static_cast<std::uint32_t>(tag), 1);
}

void PageCoder::putRun(int colour, int run)
{
    const MhRunTable& table = MhRunTable::get();
    for (; run > kMaxMakeUp; run -= kMaxMakeUp)
        put(table.largestMakeUp.bits, table.largestMakeUp.length);
    const StreamCode& code = table.runs[colour][run];
    put(code.bits, code.length);
}

// --------------------------------------------------------------- coding

// The positions of the line's changing elements (pixels whose colour differs
// from the one before; the pixel before the first is white), then the
// sentinels at the line's width. Even entries start black runs.
void PageCoder::findChanges(const std::uint8_t* raw, std::vector<int>& changes) const
{
    changes.clear();
    int colour = 0;
    const int bytes = (width_ + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        const std::uint8_t byte = raw[i];
        if (byte == (colour ? 0xFF : 0x00))
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            const int x = i * 8 + bit;
            if (x >= width_)
                break;
            const int pixel = byte >> (7 - bit) & 1;
            if (pixel != colour) {
                changes.push_back(x);
                colour = pixel;
            }
        }
    }
    changes.insert(changes.end(), kSentinels, width_);
}

void PageCoder::codeOneDimensional(const std::vector<int>& changes)
{
    int start = 0;
    int colour = 0;
    for (const int change : changes) {
        if (change >= width_)
            break;
        putRun(colour, change - start);
        start = change;
        colour ^= 1;
    }
    putRun(colour, width_ - start);
}

// T.4's two-dimensional coding of a line against the line above it: pass,
// vertical and horizontal modes, from an imaginary white element before the
// first pixel to the line's end.
void PageCoder::codeTwoDimensional(const std::vector<int>& changes, const std::vector<int>& reference)
{
    int a0 = -1;
    int colour = 0;          // of the run that starts at a0
    std::size_t i = 0;       // changes[i]: a1, the first change right of a0
    std::size_t j = 0;       // reference[j]: the first change right of a0
    while (a0 < width_) {
        while (changes[i] <= a0)
            ++i;
        while (reference[j] <= a0)
            ++j;
        const int a1 = changes[i];
        // b1 changes to the colour opposite to a0's: even entries start black.
        const std::size_t k = j + ((j & 1) != static_cast<std::size_t>(colour) ? 1 : 0);
        const int b1 = reference[k];
        const int b2 = reference[k + 1];
        if (b2 < a1) {
            put(kPass.bits, kPass.length);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            const StreamCode& v = kVertical[a1 - b1 + 3];
            put(v.bits, v.length);
            a0 = a1;
            colour ^= 1;
        } else {
            const int a2 = changes[i + 1];
            put(kHorizontal.bits, kHorizontal.length);
            putRun(colour, a1 - std::max(a0, 0));
            putRun(colour ^ 1, a2 - a1);
            a0 = a2;
        }
    }
}

} // namespace nimbra::fax
