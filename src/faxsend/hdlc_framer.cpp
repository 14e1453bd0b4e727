#include "hdlc_framer.h"

#include <utility>

namespace nimbra::fax {

namespace {

constexpr std::uint8_t kFlag = 0x7E;

} // namespace

std::uint16_t frameCheckSequence(std::span<const std::uint8_t> octets)
{
    // Bit-reflected: the octets' first bits are their lowest.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t octet : octets) {
        crc ^= octet;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0x8408 : crc >> 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

void HdlcFramer::putBit(int bit)
{
    current_ = static_cast<std::uint8_t>(current_ | bit << bits_);
    if (++bits_ == 8) {
        out_.push_back(current_);
        current_ = 0;
        bits_ = 0;
    }
}

void HdlcFramer::flags(int count)
{
    for (int i = 0; i < count; ++i)
        for (int bit = 0; bit < 8; ++bit)
            putBit(kFlag >> bit & 1);
    ones_ = 0;
}

void HdlcFramer::putStuffed(std::uint8_t octet)
{
    for (int bit = 0; bit < 8; ++bit) {
        const int value = octet >> bit & 1;
        putBit(value);
        ones_ = value ? ones_ + 1 : 0;
        if (ones_ == 5) {
            putBit(0);
            ones_ = 0;
        }
    }
}

void HdlcFramer::frame(std::span<const std::uint8_t> octets)
{
    ones_ = 0;
    for (const std::uint8_t octet : octets)
        putStuffed(octet);
    const std::uint16_t fcs = frameCheckSequence(octets);
    putStuffed(static_cast<std::uint8_t>(fcs & 0xFF));
    putStuffed(static_cast<std::uint8_t>(fcs >> 8));
    flags(1);
}

std::vector<std::uint8_t> HdlcFramer::finish()
{
    for (int bit = 0; bits_ != 0; bit = (bit + 1) % 8)
        putBit(kFlag >> bit & 1);
    ones_ = 0;
    return std::exchange(out_, {});
}

} // namespace nimbra::fax
