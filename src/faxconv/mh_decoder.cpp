#include "mh_decoder.h"

#include "mh_codes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nimbra::fax {

namespace {

// A binary code tree: node 0 is the root; a leaf holds a run length.
struct CodeTree {
    struct Node {
        int child[2] = {-1, -1};
        int run = -1;          // -1 for an inner node
        bool makeUp = false;
    };
    std::vector<Node> nodes{1};

    void add(const MhCode& code, bool makeUp)
    {
        int n = 0;
        for (const char* p = code.bits; *p; ++p) {
            const int b = *p == '1';
            if (nodes[static_cast<std::size_t>(n)].child[b] < 0) {
                nodes[static_cast<std::size_t>(n)].child[b] = static_cast<int>(nodes.size());
                nodes.emplace_back();
            }
            n = nodes[static_cast<std::size_t>(n)].child[b];
        }
        nodes[static_cast<std::size_t>(n)].run = code.run;
        nodes[static_cast<std::size_t>(n)].makeUp = makeUp;
    }
};

struct Trees {
    CodeTree colour[2];

    Trees()
    {
        for (int c = 0; c < 2; ++c) {
            for (const auto& code : terminatingCodes(static_cast<Colour>(c)))
                colour[c].add(code, false);
            for (const auto& code : makeUpCodes(static_cast<Colour>(c)))
                colour[c].add(code, true);
            for (const auto& code : extendedMakeUpCodes())
                colour[c].add(code, true);
        }
    }
};

const Trees& trees()
{
    static const Trees t;
    return t;
}

} // namespace

MhDecoder::MhDecoder(LineSink sink) : sink_(std::move(sink))
{
    trees();
}

void MhDecoder::reset()
{
    line_.fill(0);
    position_ = colour_ = node_ = zeros_ = 0;
    codeAllZeros_ = true;
    inFill_ = skipOnes_ = seenEol_ = pageEnded_ = false;
    eolsInRow_ = badCodes_ = lines_ = 0;
}

bool MhDecoder::feed(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size && !pageEnded_; ++i)
        for (int b = 0; b < 8 && !pageEnded_; ++b)
            bit(data[i] >> b & 1);
    return !pageEnded_;
}

void MhDecoder::bit(int b)
{
    // Eleven or more 0 bits and a 1 are an EOL wherever they occur: no
    // sequence of valid codes holds that many 0 bits in a row.
    if (b == 0) {
        ++zeros_;
    } else {
        const bool eol = zeros_ >= kEolZeros;
        zeros_ = 0;
        if (eol) {
            endOfLine();
            return;
        }
    }
    if (!seenEol_)
        return;
    if (skipOnes_) {
        if (b == 1)
            return;
        skipOnes_ = false;
    }
    if (inFill_) {
        if (b == 0)
            return;
        // A 1 after too few 0 bits for an EOL.
        inFill_ = false;
        ++badCodes_;
        node_ = 0;
        codeAllZeros_ = true;
        skipOnes_ = true;
        return;
    }

    const auto& tree = trees().colour[colour_].nodes;
    const int next = tree[static_cast<std::size_t>(node_)].child[b];
    if (next < 0) {
        node_ = 0;
        if (codeAllZeros_ && b == 0) {
            inFill_ = true;    // wait for the 1 of an EOL
            return;
        }
        ++badCodes_;
        codeAllZeros_ = true;
        skipOnes_ = true;
        return;
    }
    codeAllZeros_ = codeAllZeros_ && b == 0;
    const auto& leaf = tree[static_cast<std::size_t>(next)];
    if (leaf.run < 0) {
        node_ = next;
        return;
    }
    node_ = 0;
    codeAllZeros_ = true;
    applyRun(leaf.run, leaf.makeUp);
}

void MhDecoder::applyRun(int run, bool makeUp)
{
    eolsInRow_ = 0;
    if ((position_ + run) / 8 >= kLineBytes)
        return;   // dropped, the colour stays
    if (colour_ == 1) {
        // Set pixels position_ .. position_+run-1.
        int p = position_;
        const int end = position_ + run;
        while (p < end && (p & 7) != 0) {
            line_[static_cast<std::size_t>(p >> 3)] |= static_cast<std::uint8_t>(0x80 >> (p & 7));
            ++p;
        }
        if (end - p >= 8) {
            std::memset(line_.data() + (p >> 3), 0xFF, static_cast<std::size_t>((end - p) >> 3));
            p += (end - p) & ~7;
        }
        for (; p < end; ++p)
            line_[static_cast<std::size_t>(p >> 3)] |= static_cast<std::uint8_t>(0x80 >> (p & 7));
    }
    position_ += run;
    if (!makeUp)
        colour_ ^= 1;
}

void MhDecoder::endOfLine()
{
    node_ = 0;
    codeAllZeros_ = true;
    inFill_ = skipOnes_ = false;
    if (!seenEol_) {
        seenEol_ = true;
        eolsInRow_ = 1;
        return;
    }
    if (position_ == 1728 || position_ == 2048) {
        ++lines_;
        if (sink_)
            sink_(line_.data(), position_);
    }
    if (++eolsInRow_ >= 3)
        pageEnded_ = true;
    line_.fill(0);
    position_ = 0;
    colour_ = 0;
}

} // namespace nimbra::fax
