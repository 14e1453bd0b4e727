// The Modified Huffman code of every run length of each colour as it goes into
// an LSB-first bit stream: for runs of 64 and more the make-up code and the
// terminating code joined into one word. Shared by the one- and the
// two-dimensional coders.
#pragma once

#include "mh_codes.h"

#include <cstdint>

namespace nimbra::fax {

struct StreamCode {
    std::uint32_t bits = 0;  // the first bit of the code word lowest
    std::uint8_t length = 0;
};

// A code word written as '0'/'1' characters, first bit first.
constexpr StreamCode streamCode(const char* text)
{
    StreamCode c;
    for (; text[c.length] != '\0'; ++c.length)
        if (text[c.length] == '1')
            c.bits |= 1u << c.length;
    return c;
}

struct MhRunTable {
    StreamCode runs[2][kMaxMakeUp + 1];  // by colour (0 white, 1 black) and run
    StreamCode largestMakeUp;            // the shared make-up code 2560

    static const MhRunTable& get();
};

} // namespace nimbra::fax
