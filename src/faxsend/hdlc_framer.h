// HDLC frames as the bit stream a Class 1 modem sends unchanged in page-data
// mode (AT+FTM), for error correction mode on modems whose HDLC transmitter
// serves V.21 only: flags, a zero bit inserted after five ones, the 16-bit
// frame check sequence of ITU-T V.42/T.30, and the first bit of every octet
// first, in the lowest bit of each byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nimbra::fax {

class HdlcFramer {
public:
    // `count` flags (0x7E).
    void flags(int count);
    // One frame: its octets and the check sequence, stuffed, then a closing
    // flag (which may open the next frame).
    void frame(std::span<const std::uint8_t> octets);
    // The bytes so far, the last one completed with flag bits; the framer
    // starts again empty.
    std::vector<std::uint8_t> finish();

private:
    void putBit(int bit);
    void putStuffed(std::uint8_t octet);

    std::vector<std::uint8_t> out_;
    std::uint8_t current_ = 0; // bits of the byte being filled, first bit lowest
    int bits_ = 0;
    int ones_ = 0;             // ones in a row inside the frame
};

// The frame check sequence of `octets`: CRC-16 (x^16 + x^12 + x^5 + 1), the
// register starting at all ones, complemented; its low octet goes first.
std::uint16_t frameCheckSequence(std::span<const std::uint8_t> octets);

} // namespace nimbra::fax
