// The Modified Huffman code words of ITU-T T.4 (one-dimensional coding):
// terminating codes 0..63 and make-up codes 64..1728 for each colour, and the
// extended make-up codes 1792..2560 shared by both colours.
#pragma once

#include <cstdint>
#include <span>

namespace nimbra::fax {

struct MhCode {
    std::uint16_t run;     // run length in pixels
    const char* bits;      // the code word, first bit first
};

enum class Colour { White = 0, Black = 1 };

// Terminating codes (runs 0..63, in order).
std::span<const MhCode> terminatingCodes(Colour c);
// Make-up codes of one colour (64..1728, in order).
std::span<const MhCode> makeUpCodes(Colour c);
// Extended make-up codes shared by both colours (1792..2560, in order).
std::span<const MhCode> extendedMakeUpCodes();

inline constexpr int kMaxMakeUp = 2560;
// The end-of-line code is eleven 0 bits and a 1; fill bits are extra 0s before it.
inline constexpr int kEolZeros = 11;

} // namespace nimbra::fax
