#include "ecm_page.h"

#include "hdlc_framer.h"

#include <algorithm>

namespace nimbra::fax {

namespace {

constexpr std::size_t kBlockOctets = EcmPage::kFrameOctets * EcmPage::kFramesPerBlock;
constexpr int kRcpFrames = 3;
constexpr int kClosingFlags = 4;

} // namespace

void EcmPage::assign(std::vector<std::uint8_t> data)
{
    data_ = std::move(data);
    block_ = 0;
    pending_.reset();
    for (int n = 0; n < framesInBlock(); ++n)
        pending_.set(static_cast<std::size_t>(n));
}

bool EcmPage::lastBlock() const
{
    return (static_cast<std::size_t>(block_) + 1) * kBlockOctets >= data_.size();
}

bool EcmPage::nextBlock()
{
    if (lastBlock())
        return false;
    ++block_;
    pending_.reset();
    for (int n = 0; n < framesInBlock(); ++n)
        pending_.set(static_cast<std::size_t>(n));
    return true;
}

int EcmPage::framesInBlock() const
{
    const std::size_t start = static_cast<std::size_t>(block_) * kBlockOctets;
    const std::size_t octets = data_.size() > start ? std::min(data_.size() - start, kBlockOctets) : 0;
    // Even an empty page has one (empty) frame to carry.
    return std::max(1, static_cast<int>((octets + kFrameOctets - 1) / kFrameOctets));
}

int EcmPage::request(const FrameMap& frames)
{
    pending_.reset();
    for (int n = 0; n < framesInBlock(); ++n)
        if (frames[static_cast<std::size_t>(n)])
            pending_.set(static_cast<std::size_t>(n));
    return pendingFrames();
}

std::vector<std::uint8_t> EcmPage::stream(int preambleFlags) const
{
    HdlcFramer framer;
    framer.flags(preambleFlags);
    const std::size_t blockStart = static_cast<std::size_t>(block_) * kBlockOctets;
    std::vector<std::uint8_t> frame;
    for (int n = 0; n < framesInBlock(); ++n) {
        if (!pending_[static_cast<std::size_t>(n)])
            continue;
        const std::size_t start = std::min(blockStart + static_cast<std::size_t>(n) * kFrameOctets, data_.size());
        const std::size_t end = std::min(start + kFrameOctets, data_.size());
        frame.assign({0xFF, kControlMore, kFcfFcd, static_cast<std::uint8_t>(n)});
        frame.insert(frame.end(), data_.begin() + static_cast<long>(start), data_.begin() + static_cast<long>(end));
        framer.frame(frame);
    }
    const std::uint8_t rcp[] = {0xFF, kControlMore, kFcfRcp};
    for (int i = 0; i < kRcpFrames; ++i)
        framer.frame(rcp);
    framer.flags(kClosingFlags);
    return framer.finish();
}

} // namespace nimbra::fax
