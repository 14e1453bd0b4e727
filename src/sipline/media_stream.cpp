#include "media_stream.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <spandsp.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netdb.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nimbra::sip {

namespace {

constexpr std::size_t kLargestDatagram = 2048;

// Where the next stream starts looking in the range.
std::atomic<unsigned> nextPortOffset{0};

bool bindTo(int fd, in_addr address, std::uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

std::uint32_t randomWord()
{
    static thread_local std::mt19937 random{std::random_device{}()};
    return random();
}

} // namespace

MediaStream::MediaStream(const std::string& address, PortRange ports)
{
    in_addr local{};
    if (::inet_pton(AF_INET, address.c_str(), &local) != 1)
        throw fax::FaxError(fax::ecLineNoMediaPort, "no media address: " + address);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw fax::FaxError(-errno, "cannot open a media socket");
    const unsigned count = unsigned(ports.last) - ports.first + 1;
    const unsigned start = nextPortOffset.fetch_add(1);
    for (unsigned i = 0; i < count; ++i) {
        const auto port = static_cast<std::uint16_t>(ports.first + (start + i) % count);
        if (bindTo(fd_, local, port)) {
            port_ = port;
            nextPortOffset = (start + i + 1) % count;
            break;
        }
    }
    if (!port_) {
        ::close(fd_);
        throw fax::FaxError(fax::ecLineNoMediaPort);
    }
    rtp_.ssrc = randomWord();
    rtp_.seq = static_cast<std::uint16_t>(randomWord());
    rtp_.timestamp = randomWord();
    rtp_.marker = true;
}

MediaStream::~MediaStream()
{
    ::close(fd_);
}

bool MediaStream::setFarEnd(const std::string& address, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    farEnd_ = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    farEnd_.sin_port = htons(port);
    ::freeaddrinfo(found);
    haveFarEnd_ = true;
    return true;
}

void MediaStream::useAudio(std::uint8_t payloadType)
{
    t38_ = false;
    rtp_.payloadType = payloadType;
}

void MediaStream::useT38(const T38Parameters& farEnd)
{
    t38_ = true;
    udptlOut_ = UdptlSender(farEnd.errorControl == T38ErrorControl::None ? 0 : UdptlSender::kDefaultRedundancy,
                            farEnd.maxDatagram);
    udptlIn_ = UdptlReceiver();
}

void MediaStream::send(std::span<const std::uint8_t> datagram)
{
    if (!haveFarEnd_)
        return;
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&farEnd_), sizeof farEnd_);
    ++sent_;
}

void MediaStream::sendAudio(std::span<const std::int16_t> samples)
{
    std::vector<std::uint8_t> coded(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        coded[i] = rtp_.payloadType == ptPcma ? linear_to_alaw(samples[i]) : linear_to_ulaw(samples[i]);
    send(buildRtp(rtp_, coded));
    rtp_.marker = false;
    ++rtp_.seq;
    rtp_.timestamp += static_cast<std::uint32_t>(samples.size());
}

void MediaStream::sendIfp(std::span<const std::uint8_t> ifp)
{
    send(udptlOut_.pack(ifp));
}

void MediaStream::receive(const std::function<void(std::span<const std::int16_t>)>& audio,
                          const std::function<void(const IfpPacket&)>& ifp)
{
    std::uint8_t buffer[kLargestDatagram];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return;
        if (!haveFarEnd_ || from.sin_addr.s_addr != farEnd_.sin_addr.s_addr)
            continue;
        const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(n));
        if (t38_) {
            for (const IfpPacket& packet : udptlIn_.receive(datagram))
                ifp(packet);
            continue;
        }
        const auto packet = parseRtp(datagram);
        if (!packet || (packet->header.payloadType != ptPcmu && packet->header.payloadType != ptPcma))
            continue; // comfort noise, events, or T.38 that came before the switch
        std::int16_t samples[kLargestDatagram];
        const std::size_t count = std::min(packet->payload.size(), sizeof samples / sizeof samples[0]);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = packet->header.payloadType == ptPcma ? alaw_to_linear(packet->payload[i])
                                                                : ulaw_to_linear(packet->payload[i]);
        audio({samples, count});
    }
}

} // namespace nimbra::sip
