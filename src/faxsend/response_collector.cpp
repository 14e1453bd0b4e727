#include "response_collector.h"

#include "t30_frames.h"

#include <algorithm>

namespace nimbra::fax {

namespace {
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
} // namespace

void ResponseCollector::clear()
{
    size_ = 0;
    frameStart_ = 0;
    afterDle_ = false;
    afterCr_ = false;
}

void ResponseCollector::append(std::uint8_t byte)
{
    if (size_ < kCapacity)
        bytes_[size_++] = byte;
}

// A frame starts with the address octet; no result line contains 0xFF. Line
// ends inside a frame are frame data, not the end of a line.
bool ResponseCollector::inFrame() const
{
    return std::find(bytes_.begin(), bytes_.begin() + static_cast<long>(size_), 0xFF) != bytes_.begin() + static_cast<long>(size_);
}

ResponseCollector::Result ResponseCollector::feed(std::uint8_t byte)
{
    if (afterDle_) {
        afterDle_ = false;
        if (byte == ETX) {
            const auto begin = bytes_.begin();
            const auto address = std::find(begin, begin + static_cast<long>(size_), 0xFF);
            if (address == begin + static_cast<long>(size_)) {
                clear(); // DLE ETX without a frame (a data mode's end): nothing to report
                return Result::None;
            }
            frameStart_ = static_cast<std::size_t>(address - begin);
            return Result::Frame;
        }
        append(byte == DLE ? DLE : byte);
        return Result::None;
    }
    if (byte == DLE) {
        afterDle_ = true;
        return Result::None;
    }
    if (byte == LF && afterCr_ && !inFrame()) {
        afterCr_ = false;
        // Trim blanks and control characters at both ends.
        std::size_t first = 0, last = size_;
        while (first < last && bytes_[first] <= ' ')
            ++first;
        while (last > first && bytes_[last - 1] <= ' ')
            --last;
        if (first == last) {
            clear();
            return Result::None;
        }
        line_.assign(reinterpret_cast<const char*>(bytes_.data()) + first, last - first);
        return Result::Line;
    }
    afterCr_ = byte == CR;
    append(byte);
    return Result::None;
}

} // namespace nimbra::fax
