// One call's media on one UDP port of the media range: G.711 audio in RTP
// packets of 20 ms, or T.38 IFP packets in UDPTL datagrams. Datagrams from
// other hosts than the far end's media address are dropped.
#pragma once

#include "rtp_packet.h"
#include "sdp_media.h"
#include "sip_settings.h"
#include "udptl.h"

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <span>
#include <string>

namespace nimbra::sip {

class MediaStream {
public:
    // Binds to `address` on the first free port of `ports`, the search
    // starting after the port the last stream took. Raises FaxError
    // ecLineNoMediaPort when none is free.
    MediaStream(const std::string& address, PortRange ports);
    ~MediaStream();
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

    // Where media goes (and comes from); false when the address is unusable.
    bool setFarEnd(const std::string& address, std::uint16_t port);
    void useAudio(std::uint8_t payloadType);
    void useT38(const T38Parameters& farEnd);
    bool t38() const { return t38_; }

    void sendAudio(std::span<const std::int16_t> samples);
    void sendIfp(std::span<const std::uint8_t> ifp);

    // Takes every datagram waiting: audio is decoded to samples, UDPTL
    // datagrams give their IFP packets in order.
    void receive(const std::function<void(std::span<const std::int16_t>)>& audio,
                 const std::function<void(const IfpPacket&)>& ifp);

    // Datagrams sent so far (the far end's view of our pace).
    std::uint64_t sent() const { return sent_; }

private:
    void send(std::span<const std::uint8_t> datagram);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in farEnd_{};
    bool haveFarEnd_ = false;
    bool t38_ = false;
    RtpHeader rtp_;
    UdptlSender udptlOut_;
    UdptlReceiver udptlIn_;
    std::uint64_t sent_ = 0;
};

} // namespace nimbra::sip
