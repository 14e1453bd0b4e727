// The tests' reading of an HDLC bit stream as a receiver takes it: flags
// delimit frames, a zero after five ones is dropped, seven ones abort, and a
// frame is good when the CRC over it and its check sequence leaves X.25's
// constant remainder 0xF0B8.
#pragma once

#include <cstdint>
#include <vector>

namespace nimbra::fax::test {

struct ReceivedFrame {
    std::vector<std::uint8_t> octets; // without the check sequence
    bool checkOk = false;
};

inline std::vector<ReceivedFrame> deframe(const std::vector<std::uint8_t>& stream)
{
    std::vector<ReceivedFrame> frames;
    std::vector<int> bits;   // data bits of the frame so far
    bool inFrame = false;
    int ones = 0;            // ones not yet taken as data
    auto close = [&] {
        // The flag's leading zero went in as data before it showed itself.
        if (!bits.empty())
            bits.pop_back();
        if (inFrame && bits.size() % 8 == 0 && bits.size() >= 3 * 8) {
            std::vector<std::uint8_t> octets(bits.size() / 8, 0);
            for (std::size_t i = 0; i < bits.size(); ++i)
                octets[i / 8] = static_cast<std::uint8_t>(octets[i / 8] | bits[i] << (i % 8));
            std::uint16_t crc = 0xFFFF;
            for (const std::uint8_t o : octets) {
                crc ^= o;
                for (int i = 0; i < 8; ++i)
                    crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0x8408 : crc >> 1);
            }
            frames.push_back({std::vector<std::uint8_t>(octets.begin(), octets.end() - 2), crc == 0xF0B8});
        }
        bits.clear();
        inFrame = true;
    };
    for (std::size_t n = 0; n < stream.size() * 8; ++n) {
        const int bit = stream[n / 8] >> (n % 8) & 1;
        if (bit) {
            if (++ones >= 7) { // abort, or the line idling
                inFrame = false;
                bits.clear();
            }
            continue;
        }
        if (ones == 6) {
            close();
        } else {
            bits.insert(bits.end(), static_cast<std::size_t>(ones), 1);
            if (ones != 5)   // after five ones the zero is stuffing
                bits.push_back(0);
        }
        ones = 0;
    }
    return frames;
}

} // namespace nimbra::fax::test
