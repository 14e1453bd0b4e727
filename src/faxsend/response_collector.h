// Collects the modem's answers byte by byte: result lines ending in CR LF and
// HDLC frames ending in DLE ETX (T.31), with DLE DLE standing for one DLE
// inside a frame. At most 128 bytes are kept; longer responses are cut, but
// their ends are still recognised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nimbra::fax {

class ResponseCollector {
public:
    static constexpr std::size_t kCapacity = 128;

    enum class Result { None, Line, Frame };

    // Takes one received byte. Line: line() holds the trimmed, non-empty
    // line. Frame: frame() holds the octets from the address octet 0xFF on
    // (the two check octets the modem passes along included).
    Result feed(std::uint8_t byte);

    std::string_view line() const { return line_; }
    std::span<const std::uint8_t> frame() const { return {bytes_.data() + frameStart_, size_ - frameStart_}; }

    // Forgets everything collected so far.
    void clear();

private:
    void append(std::uint8_t byte);
    bool inFrame() const;

    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t size_ = 0;
    std::size_t frameStart_ = 0;
    bool afterDle_ = false;
    bool afterCr_ = false;
    std::string line_;
};

// True when a modem line holds `word` anywhere ("NO CARRIER" holds "RRIER").
inline bool lineHolds(std::string_view line, std::string_view word)
{
    return line.find(word) != std::string_view::npos;
}

} // namespace nimbra::fax
