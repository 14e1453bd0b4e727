// What a session description says about a fax call's media, and the
// descriptions this line offers and answers: G.711 audio over RTP (PCMU and
// PCMA, 20 ms packets) or T.38 over UDPTL (RFC 4566, ITU-T T.38 Annex D).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::sip {

enum class MediaKind { Audio, T38 };
enum class T38ErrorControl { None, Redundancy, Fec };

// The T.38 session parameters of an "m=image ... udptl t38" line.
struct T38Parameters {
    int version = 0;               // T38FaxVersion
    int maxBitRate = 14400;        // T38MaxBitRate
    bool transferredTcf = true;    // T38FaxRateManagement: transferredTCF (else localTCF)
    std::size_t maxDatagram = 0;   // T38FaxMaxDatagram; 0 when not given
    T38ErrorControl errorControl = T38ErrorControl::Redundancy; // T38FaxUdpEC
};

// The media the far end described: where to send, and in which form.
struct MediaDescription {
    MediaKind kind = MediaKind::Audio;
    std::string address;           // from the c= line (media level before session level)
    std::uint16_t port = 0;
    std::uint8_t payloadType = 0;  // audio: the first of PCMU, PCMA in the far end's order
    T38Parameters t38;
};

// The usable media of `sdp`: a T.38 line when one is offered with a port,
// else an audio line carrying PCMU or PCMA. Nothing (and `error` says why)
// when there is neither or the text is not a session description.
std::optional<MediaDescription> readSessionDescription(std::string_view sdp, std::string* error = nullptr);

// The identity of our descriptions in one call: the o= line's session and
// its version, which goes up with every new description.
class SdpOrigin {
public:
    SdpOrigin();
    // The next o= line for `address`.
    std::string next(const std::string& address);

private:
    unsigned long long session_;
    unsigned long long version_;
};

// Our audio offer or answer: PCMU and PCMA (or only `payloadType` when
// answering), 20 ms packets.
std::string audioDescription(const std::string& origin, const std::string& address, std::uint16_t port,
                             std::optional<std::uint8_t> payloadType = std::nullopt);

// Our T.38 offer or answer.
std::string t38Description(const std::string& origin, const std::string& address, std::uint16_t port,
                           const T38Parameters& parameters);

// The largest UDPTL datagram we take, as we announce it.
inline constexpr std::size_t kOurMaxDatagram = 400;

// What we offer when we ask for T.38 ourselves: version 0, 14400 bit/s,
// transferred TCF, UDP redundancy.
T38Parameters t38Offer();

// The parameters we answer a T.38 offer with: version 0, transferred TCF,
// UDP redundancy; nothing when the offer asks for what our modem cannot do
// (local TCF).
std::optional<T38Parameters> answerT38(const T38Parameters& offer);

} // namespace nimbra::sip
