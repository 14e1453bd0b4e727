// One page's coded data in error correction mode (T.4 Annex A): cut into
// partial pages of up to 256 frames of 256 octets, the frames of the current
// partial page still to be sent, and the HDLC stream that carries them: flags,
// the FCD frames, three RCP frames, flags.
#pragma once

#include "t30_frames.h"

#include <cstdint>
#include <vector>

namespace nimbra::fax {

class EcmPage {
public:
    static constexpr std::size_t kFrameOctets = 256;
    static constexpr int kFramesPerBlock = 256;

    // A new page: its first partial page, every frame to be sent.
    void assign(std::vector<std::uint8_t> data);

    int block() const { return block_; }              // from 0
    bool lastBlock() const;
    // The next partial page, every frame to be sent; false after the last.
    bool nextBlock();
    int framesInBlock() const;

    // The frames a PPR asks for again (numbers beyond the partial page are
    // ignored); how many that is.
    int request(const FrameMap& frames);
    int pendingFrames() const { return static_cast<int>(pending_.count()); }

    // The stream for the modem: `preambleFlags` flags, the pending frames in
    // order, three RCP frames, closing flags.
    std::vector<std::uint8_t> stream(int preambleFlags) const;

private:
    std::vector<std::uint8_t> data_;
    int block_ = 0;
    FrameMap pending_;
};

// HDLC frames of T.4 Annex A inside the page data (address, control, FCF).
constexpr std::uint8_t kFcfFcd = 0x06; // facsimile coded data
constexpr std::uint8_t kFcfRcp = 0x86; // return to control for partial page

} // namespace nimbra::fax
