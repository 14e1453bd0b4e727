// Codes raster lines into the line records of an NFX page: an EOL with four
// fill bits, the line's T.4 Modified Huffman runs (white first), then 0 bits to
// the byte boundary and one 0 byte more (two when the codes end on a boundary).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nimbra::fax {

struct MhRunTable;

class MhLineCoder {
public:
    // Lines of `width` pixels (1728 or 2048 on a fax page; 1 to 32768).
    explicit MhLineCoder(int width);

    int width() const { return width_; }

    // Codes a raw line (bit 7 of raw[0] is the leftmost pixel, 1 is black;
    // at least width/8 bytes are read, see below). The coded line is `margin`
    // white pixels followed by raw pixels 0 .. width-margin-1; with
    // `doubleWidth` a 2*margin white run followed by raw pixels
    // 0 .. (width-2*margin)/2-1, each coded twice. The last run is stretched
    // to the line end, so the runs always add up to exactly `width`.
    // The result stays valid until the next call.
    std::span<const std::uint8_t> codeLine(const std::uint8_t* raw, int margin = 0, bool doubleWidth = false);
    // A line white from edge to edge.
    std::span<const std::uint8_t> codeBlankLine();

    // Raw bytes codeLine() reads for this width, margin and doubling.
    static int rawBytesRead(int width, int margin, bool doubleWidth);

private:
    class LineBits;

    int width_;
    const MhRunTable* table_; // code words of every run length
    std::vector<std::uint8_t> out_;
};

} // namespace nimbra::fax
