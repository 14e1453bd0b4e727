// Codes the raster lines of one page for the telephone line in the coding the
// two fax machines agreed on: T.4 one-dimensional (MH), T.4 two-dimensional
// (MR) or T.6 (MMR). The fax file always holds MH; the sender decodes each of
// its lines and codes it again with this.
//
//   PageCoder coder(FaxCoding::MR, 1728, /*fine*/ false);
//   for (each raster line) send(coder.codeLine(raw));   // EOL, tag, codes
//   send(coder.endPage());                                // RTC
#pragma once

#include "mh_encoder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nimbra::fax {

// Ordered from the least to the most compact.
enum class FaxCoding : std::uint8_t { MH, MR, MMR };

// "MH", "MR" or "MMR".
std::string_view codingName(FaxCoding coding);

class PageCoder {
public:
    // Lines of `width` pixels (1 to 32768). MR codes one line in K
    // one-dimensionally: K = 2 at standard resolution, 4 at fine.
    PageCoder(FaxCoding coding, int width, bool fine);
    FaxCoding coding() const { return coding_; }
    int width() const { return width_; }

    // Codes a raw line (bit 7 of raw[0] is the leftmost pixel, 1 is black;
    // (width+7)/8 bytes are read). MH and MR: the result is this line alone,
    // byte-aligned: fill bits that end its EOL (MR: and the tag bit) on a
    // byte boundary, its codes, zero bits to the end of the last byte (MH
    // as MhLineCoder codes it). MMR: the whole bytes completed so far, since
    // MMR lines follow one another without EOL or fill. Valid until the next
    // call.
    std::span<const std::uint8_t> codeLine(const std::uint8_t* raw);
    // A line white from edge to edge.
    std::span<const std::uint8_t> codeBlankLine();
    // The end of the page: RTC (six EOLs; MR's each with tag bit 1) for MH
    // and MR, EOFB for MMR, closed with zero bits to a byte boundary; for
    // MMR the bits still waiting come first. The coder then starts a new
    // page.
    std::span<const std::uint8_t> endPage();

private:
    void put(std::uint32_t bits, int count);
    void putRun(int colour, int run);
    void putEol(int tag);
    void closeByte();
    void findChanges(const std::uint8_t* raw, std::vector<int>& changes) const;
    void codeOneDimensional(const std::vector<int>& changes);
    void codeTwoDimensional(const std::vector<int>& changes, const std::vector<int>& reference);
    void startPage();

    FaxCoding coding_;
    int width_;
    int k_;                          // MR: one line in k is one-dimensional
    int linesInBand_ = 0;            // MR: lines since the last one-dimensional line
    std::optional<MhLineCoder> mh_;  // MH lines as the fax file codes them
    std::vector<int> changes_;       // changing elements of the line being coded
    std::vector<int> reference_;     // ... of the line above it
    std::vector<std::uint8_t> out_;  // the bytes of the current call
    std::uint64_t acc_ = 0;          // bits not yet in whole bytes, first bit lowest
    int pending_ = 0;
};

} // namespace nimbra::fax
