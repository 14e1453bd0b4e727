#include "sdp_media.h"

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <strings.h>

namespace nimbra::sip {

namespace {

// The parser's memory, freed with it.
class ParsedSdp {
public:
    explicit ParsedSdp(std::string_view text)
    {
        su_home_init(home_);
        parser_ = sdp_parse(home_, text.data(), static_cast<issize_t>(text.size()), sdp_f_c_missing);
    }
    ~ParsedSdp()
    {
        if (parser_)
            sdp_parser_free(parser_);
        su_home_deinit(home_);
    }
    ParsedSdp(const ParsedSdp&) = delete;
    ParsedSdp& operator=(const ParsedSdp&) = delete;

    sdp_session_t* session() const { return parser_ ? sdp_session(parser_) : nullptr; }
    const char* error() const { return parser_ ? sdp_parsing_error(parser_) : "out of memory"; }

private:
    su_home_t home_[1] = {};
    sdp_parser_t* parser_ = nullptr;
};

bool named(const char* value, const char* name)
{
    return value && ::strcasecmp(value, name) == 0;
}

const char* attribute(const sdp_attribute_t* list, const char* name)
{
    for (const sdp_attribute_t* a = list; a; a = a->a_next)
        if (named(a->a_name, name))
            return a->a_value ? a->a_value : "";
    return nullptr;
}

int number(const char* text, int fallback)
{
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end && *end == '\0' && value >= 0 && value < 1'000'000 ? static_cast<int>(value) : fallback;
}

T38Parameters t38ParametersOf(const sdp_media_t* m)
{
    T38Parameters p;
    p.version = number(attribute(m->m_attributes, "T38FaxVersion"), 0);
    p.maxBitRate = number(attribute(m->m_attributes, "T38MaxBitRate"), 14400);
    if (const char* rate = attribute(m->m_attributes, "T38FaxRateManagement"))
        p.transferredTcf = !named(rate, "localTCF");
    p.maxDatagram = static_cast<std::size_t>(number(attribute(m->m_attributes, "T38FaxMaxDatagram"), 0));
    const char* ec = attribute(m->m_attributes, "T38FaxUdpEC");
    if (named(ec, "t38UDPFEC"))
        p.errorControl = T38ErrorControl::Fec;
    else if (named(ec, "t38UDPNoEC"))
        p.errorControl = T38ErrorControl::None;
    return p;
}

bool isT38(const sdp_media_t* m)
{
    if (m->m_type != sdp_media_image || m->m_proto != sdp_proto_udptl)
        return false;
    for (const sdp_list_t* f = m->m_format; f; f = f->l_next)
        if (named(f->l_text, "t38"))
            return true;
    return false;
}

// The first G.711 payload type of an audio line, in the line's own order.
std::optional<std::uint8_t> g711Of(const sdp_media_t* m)
{
    if (m->m_type != sdp_media_audio || m->m_proto != sdp_proto_rtp)
        return std::nullopt;
    for (const sdp_rtpmap_t* rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
        if (rm->rm_rate != 8000)
            continue;
        if (named(rm->rm_encoding, "PCMU"))
            return static_cast<std::uint8_t>(rm->rm_pt);
        if (named(rm->rm_encoding, "PCMA"))
            return static_cast<std::uint8_t>(rm->rm_pt);
    }
    return std::nullopt;
}

std::string addressOf(const sdp_session_t* session, const sdp_media_t* m)
{
    const sdp_connection_t* c = m->m_connections ? m->m_connections : session->sdp_connection;
    return c && c->c_address ? c->c_address : "";
}

} // namespace

std::optional<MediaDescription> readSessionDescription(std::string_view sdp, std::string* error)
{
    const auto failed = [&](std::string why) -> std::optional<MediaDescription> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    ParsedSdp parsed(sdp);
    const sdp_session_t* session = parsed.session();
    if (!session)
        return failed(std::string("not a session description: ") + parsed.error());

    std::optional<MediaDescription> audio;
    for (const sdp_media_t* m = session->sdp_media; m; m = m->m_next) {
        if (m->m_rejected || m->m_port == 0 || m->m_port > 65535)
            continue;
        MediaDescription d;
        d.address = addressOf(session, m);
        d.port = static_cast<std::uint16_t>(m->m_port);
        if (d.address.empty())
            continue;
        if (isT38(m)) {
            d.kind = MediaKind::T38;
            d.t38 = t38ParametersOf(m);
            return d;
        }
        if (const auto pt = g711Of(m); pt && !audio) {
            d.kind = MediaKind::Audio;
            d.payloadType = *pt;
            audio = d;
        }
    }
    if (!audio)
        return failed("neither T.38 nor G.711 audio offered");
    return audio;
}

SdpOrigin::SdpOrigin()
    : session_(static_cast<unsigned long long>(
          std::chrono::system_clock::now().time_since_epoch() / std::chrono::microseconds(1))),
      version_(session_)
{
}

std::string SdpOrigin::next(const std::string& address)
{
    return "o=- " + std::to_string(session_) + " " + std::to_string(version_++) + " IN IP4 " + address + "\r\n";
}

std::string audioDescription(const std::string& origin, const std::string& address, std::uint16_t port,
                             std::optional<std::uint8_t> payloadType)
{
    std::string formats, maps;
    for (const std::uint8_t pt : {std::uint8_t(0), std::uint8_t(8)}) {
        if (payloadType && *payloadType != pt)
            continue;
        formats += " " + std::to_string(pt);
        maps += "a=rtpmap:" + std::to_string(pt) + (pt == 0 ? " PCMU/8000\r\n" : " PCMA/8000\r\n");
    }
    return "v=0\r\n" + origin + "s=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\nm=audio " + std::to_string(port)
        + " RTP/AVP" + formats + "\r\n" + maps + "a=ptime:20\r\na=sendrecv\r\n";
}

std::string t38Description(const std::string& origin, const std::string& address, std::uint16_t port,
                           const T38Parameters& p)
{
    const char* ec = p.errorControl == T38ErrorControl::Redundancy ? "t38UDPRedundancy"
        : p.errorControl == T38ErrorControl::Fec                    ? "t38UDPFEC"
                                                                    : "t38UDPNoEC";
    std::string text = "v=0\r\n" + origin + "s=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\nm=image "
        + std::to_string(port) + " udptl t38\r\na=T38FaxVersion:" + std::to_string(p.version)
        + "\r\na=T38MaxBitRate:" + std::to_string(p.maxBitRate)
        + "\r\na=T38FaxRateManagement:" + (p.transferredTcf ? "transferredTCF" : "localTCF") + "\r\n";
    if (p.maxDatagram)
        text += "a=T38FaxMaxDatagram:" + std::to_string(p.maxDatagram) + "\r\n";
    return text + "a=T38FaxUdpEC:" + ec + "\r\n";
}

T38Parameters t38Offer()
{
    T38Parameters offer;
    offer.maxDatagram = kOurMaxDatagram;
    return offer;
}

std::optional<T38Parameters> answerT38(const T38Parameters& offer)
{
    if (!offer.transferredTcf)
        return std::nullopt;
    T38Parameters answer;
    answer.version = 0;
    answer.maxBitRate = std::min(offer.maxBitRate > 0 ? offer.maxBitRate : 14400, 14400);
    answer.maxDatagram = kOurMaxDatagram;
    answer.errorControl = offer.errorControl == T38ErrorControl::None ? T38ErrorControl::None
                                                                      : T38ErrorControl::Redundancy;
    return answer;
}

} // namespace nimbra::sip
