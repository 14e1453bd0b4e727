#include "rtp_packet.h"

namespace nimbra::sip {

namespace {

constexpr std::size_t kFixedHeader = 12;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

} // namespace

std::vector<std::uint8_t> buildRtp(const RtpHeader& header, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> out;
    out.reserve(kFixedHeader + payload.size());
    out.push_back(0x80); // version 2, no padding, extension or contributing sources
    out.push_back(static_cast<std::uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7F)));
    put16(out, header.seq);
    put32(out, header.timestamp);
    put32(out, header.ssrc);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<RtpPacket> parseRtp(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < kFixedHeader || (datagram[0] >> 6) != 2)
        return std::nullopt;
    RtpPacket packet;
    packet.header.marker = (datagram[1] & 0x80) != 0;
    packet.header.payloadType = datagram[1] & 0x7F;
    packet.header.seq = static_cast<std::uint16_t>(datagram[2] << 8 | datagram[3]);
    packet.header.timestamp = get32(datagram, 4);
    packet.header.ssrc = get32(datagram, 8);
    std::size_t start = kFixedHeader + 4 * std::size_t(datagram[0] & 0x0F);
    if (datagram[0] & 0x10) { // header extension: 4 octets, then its length in words
        if (datagram.size() < start + 4)
            return std::nullopt;
        start += 4 + 4 * std::size_t(datagram[start + 2] << 8 | datagram[start + 3]);
    }
    std::size_t end = datagram.size();
    if (datagram[0] & 0x20) { // padding: its length is the last octet
        const std::size_t padding = datagram.back();
        if (padding == 0 || padding > end)
            return std::nullopt;
        end -= padding;
    }
    if (start > end)
        return std::nullopt;
    packet.payload = datagram.subspan(start, end - start);
    return packet;
}

} // namespace nimbra::sip
