// UDPTL, the datagram framing of T.38 over UDP (ITU-T T.38 clause 9.1):
// each datagram carries a 16-bit sequence number, one primary IFP packet and,
// for error recovery, copies of the IFP packets sent just before it
// (redundancy; the parity form of recovery is not used and not accepted).
//
//   seq-number   2 octets, most significant first
//   primary      length determinant, then the IFP octets
//   recovery     one octet: 0x00 = secondary IFP packets follow (0x80 = FEC)
//   count        length determinant: how many secondary packets
//   secondary    each a length determinant and its octets, newest first
//
// A length determinant (aligned PER) is one octet for 0..127 and two octets
// (0x80 | high six bits, low eight bits) for 128..16383; the fragmented form
// for longer values never occurs for fax and is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace nimbra::sip {

using Bytes = std::vector<std::uint8_t>;

// One IFP packet with the sequence number it travelled under.
struct IfpPacket {
    std::uint16_t seq = 0;
    Bytes ifp;

    bool operator==(const IfpPacket&) const = default;
};

// A UDPTL datagram taken apart.
struct UdptlDatagram {
    std::uint16_t seq = 0;
    Bytes primary;
    std::vector<Bytes> secondary; // seq - 1, seq - 2, ...
};

// The datagram's parts, or nothing for a datagram that is not well formed.
std::optional<UdptlDatagram> parseUdptl(std::span<const std::uint8_t> datagram);

// Builds datagrams from IFP packets, numbering them and repeating the last
// `redundancy` packets in each (fewer when the far end's datagram limit
// would be exceeded).
class UdptlSender {
public:
    static constexpr int kDefaultRedundancy = 3;

    explicit UdptlSender(int redundancy = kDefaultRedundancy, std::size_t maxDatagram = 0);

    // The datagram carrying `ifp` as its primary packet.
    Bytes pack(std::span<const std::uint8_t> ifp);
    // The far end's largest datagram (0: no limit).
    void setMaxDatagram(std::size_t bytes) { maxDatagram_ = bytes; }
    void setRedundancy(int count);
    std::uint16_t nextSeq() const { return nextSeq_; }

private:
    int redundancy_;
    std::size_t maxDatagram_;
    std::uint16_t nextSeq_ = 0;
    std::deque<Bytes> recent_; // newest first
};

// Takes datagrams apart in arrival order and hands on each IFP packet once,
// in sequence: packets lost on the way are taken from the redundant copies
// of a later datagram; late and repeated datagrams give nothing new.
class UdptlReceiver {
public:
    // The IFP packets that `datagram` brings, oldest first; empty for a
    // malformed, late or repeated datagram.
    std::vector<IfpPacket> receive(std::span<const std::uint8_t> datagram);
    // Datagrams refused as malformed so far.
    std::size_t malformed() const { return malformed_; }

private:
    std::optional<std::uint16_t> expected_;
    std::size_t malformed_ = 0;
};

} // namespace nimbra::sip
