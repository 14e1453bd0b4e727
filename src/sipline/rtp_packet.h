// The RTP framing of G.711 audio (RFC 3550): a fixed 12-octet header with
// version 2, payload type, sequence number, timestamp and source, followed by
// the samples. Contributing sources, header extensions and padding of
// received packets are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nimbra::sip {

// Static payload types of RFC 3551 that a fax call uses.
enum PayloadType : std::uint8_t { ptPcmu = 0, ptPcma = 8 };

struct RtpHeader {
    std::uint8_t payloadType = ptPcmu;
    bool marker = false;
    std::uint16_t seq = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
};

// Header and payload in one datagram.
std::vector<std::uint8_t> buildRtp(const RtpHeader& header, std::span<const std::uint8_t> payload);

struct RtpPacket {
    RtpHeader header;
    std::span<const std::uint8_t> payload; // inside the datagram given
};

// The packet inside `datagram`, or nothing when it is not RTP version 2.
std::optional<RtpPacket> parseRtp(std::span<const std::uint8_t> datagram);

} // namespace nimbra::sip
