// Decodes the T.4 Modified Huffman bit stream of one page into raster lines.
//
// Reading rules: bits are taken least significant first; everything before the
// page's first EOL is skipped; a line is delivered at the EOL that ends it when
// it holds exactly 1728 or 2048 pixels; a run that would reach byte 512 of the
// line is dropped; an invalid code counts as a bad code and decoding resumes at
// the next 0 bit; three EOLs without a run between them end the page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace nimbra::fax {

class MhDecoder {
public:
    // Receives each delivered line: width/8 bytes, bit 7 of byte 0 leftmost, 1 black.
    using LineSink = std::function<void(const std::uint8_t* line, int width)>;

    explicit MhDecoder(LineSink sink);

    // Forgets everything: the next bytes start a new page.
    void reset();
    // Decodes bytes of the page; false once the page has ended (the rest of
    // `data` and any later bytes are ignored).
    bool feed(const std::uint8_t* data, std::size_t size);

    bool pageEnded() const { return pageEnded_; }
    int badCodes() const { return badCodes_; }
    int linesDelivered() const { return lines_; }

    static constexpr int kLineBytes = 512;

private:
    void bit(int b);
    void endOfLine();
    void applyRun(int run, bool makeUp);

    LineSink sink_;
    std::array<std::uint8_t, kLineBytes> line_{};
    int position_ = 0;       // pixels of the current line so far
    int colour_ = 0;         // 0 white, 1 black
    int node_ = 0;           // position in the current colour's code tree
    int zeros_ = 0;          // consecutive 0 bits just read
    bool codeAllZeros_ = true;
    bool inFill_ = false;    // a run of 0 bits longer than any code: fill or EOL
    bool skipOnes_ = false;  // after a bad code: skip 1 bits up to the next 0
    bool seenEol_ = false;
    int eolsInRow_ = 0;
    bool pageEnded_ = false;
    int badCodes_ = 0;
    int lines_ = 0;
};

} // namespace nimbra::fax
