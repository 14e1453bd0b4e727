#include "udptl.h"

#include <algorithm>

namespace nimbra::sip {

namespace {

constexpr std::uint8_t kSecondaryPackets = 0x00;
constexpr std::size_t kLongestLength = 16383;
// A datagram this far behind the expected one is late or repeated; further
// back, the far end has started its numbering again.
constexpr std::uint16_t kLateWindow = 64;

void putLength(Bytes& out, std::size_t length)
{
    if (length < 128) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        out.push_back(static_cast<std::uint8_t>(0x80 | (length >> 8)));
        out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    }
}

std::size_t lengthSize(std::size_t length)
{
    return length < 128 ? 1 : 2;
}

// Reads the datagram front to back; every read checks what is left.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool byte(std::uint8_t& value)
    {
        if (pos_ >= bytes_.size())
            return false;
        value = bytes_[pos_++];
        return true;
    }

    bool length(std::size_t& value)
    {
        std::uint8_t first, second;
        if (!byte(first))
            return false;
        if (!(first & 0x80)) {
            value = first;
            return true;
        }
        if ((first & 0xC0) == 0xC0 || !byte(second))
            return false; // fragmented form, or cut short
        value = static_cast<std::size_t>(first & 0x3F) << 8 | second;
        return true;
    }

    bool octets(std::size_t count, Bytes& into)
    {
        if (bytes_.size() - pos_ < count)
            return false;
        into.assign(bytes_.begin() + static_cast<long>(pos_), bytes_.begin() + static_cast<long>(pos_ + count));
        pos_ += count;
        return true;
    }

    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<UdptlDatagram> parseUdptl(std::span<const std::uint8_t> datagram)
{
    Reader in(datagram);
    UdptlDatagram out;
    std::uint8_t high, low, recovery;
    std::size_t length, count;
    if (!in.byte(high) || !in.byte(low))
        return std::nullopt;
    out.seq = static_cast<std::uint16_t>(high << 8 | low);
    if (!in.length(length) || length == 0 || !in.octets(length, out.primary))
        return std::nullopt;
    if (!in.byte(recovery) || recovery != kSecondaryPackets || !in.length(count))
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes secondary;
        if (!in.length(length) || length == 0 || !in.octets(length, secondary))
            return std::nullopt;
        out.secondary.push_back(std::move(secondary));
    }
    if (!in.atEnd())
        return std::nullopt;
    return out;
}

UdptlSender::UdptlSender(int redundancy, std::size_t maxDatagram)
    : redundancy_(std::max(redundancy, 0)), maxDatagram_(maxDatagram)
{
}

void UdptlSender::setRedundancy(int count)
{
    redundancy_ = std::max(count, 0);
    while (recent_.size() > static_cast<std::size_t>(redundancy_))
        recent_.pop_back();
}

Bytes UdptlSender::pack(std::span<const std::uint8_t> ifp)
{
    const std::size_t ifpLength = std::min(ifp.size(), kLongestLength);
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(nextSeq_ >> 8));
    out.push_back(static_cast<std::uint8_t>(nextSeq_ & 0xFF));
    putLength(out, ifpLength);
    out.insert(out.end(), ifp.begin(), ifp.begin() + static_cast<long>(ifpLength));
    out.push_back(kSecondaryPackets);

    // As many of the recent packets as the far end's limit allows.
    std::size_t size = out.size() + 1;
    std::size_t carried = 0;
    for (const Bytes& old : recent_) {
        const std::size_t more = lengthSize(old.size()) + old.size();
        if (maxDatagram_ && size + more > maxDatagram_)
            break;
        size += more;
        ++carried;
    }
    putLength(out, carried);
    for (std::size_t i = 0; i < carried; ++i) {
        putLength(out, recent_[i].size());
        out.insert(out.end(), recent_[i].begin(), recent_[i].end());
    }

    if (redundancy_ > 0) {
        recent_.emplace_front(ifp.begin(), ifp.begin() + static_cast<long>(ifpLength));
        if (recent_.size() > static_cast<std::size_t>(redundancy_))
            recent_.pop_back();
    }
    ++nextSeq_;
    return out;
}

std::vector<IfpPacket> UdptlReceiver::receive(std::span<const std::uint8_t> datagram)
{
    std::optional<UdptlDatagram> parsed = parseUdptl(datagram);
    if (!parsed) {
        ++malformed_;
        return {};
    }
    std::vector<IfpPacket> out;
    if (expected_) {
        const std::uint16_t ahead = static_cast<std::uint16_t>(parsed->seq - *expected_);
        const std::uint16_t behind = static_cast<std::uint16_t>(*expected_ - parsed->seq);
        if (ahead >= 0x8000 && behind <= kLateWindow)
            return out; // late, or already had
        if (ahead < 0x8000) {
            // Lost packets the redundant copies still hold, oldest first.
            const std::size_t missing = std::min<std::size_t>(ahead, parsed->secondary.size());
            for (std::size_t i = missing; i > 0; --i)
                out.push_back({static_cast<std::uint16_t>(parsed->seq - i), std::move(parsed->secondary[i - 1])});
        }
    }
    out.push_back({parsed->seq, std::move(parsed->primary)});
    expected_ = static_cast<std::uint16_t>(parsed->seq + 1);
    return out;
}

} // namespace nimbra::sip
