// The small parts of a SIP line: what a session description offers, the
// descriptions we send (read back by sofia-sip's parser), line addresses,
// the media port range, the fax code of a failed call, RTP framing and the
// modem's failure report.
#include "sipline/rtp_packet.h"
#include "sipline/sdp_media.h"
#include "sipline/sip_address.h"
#include "sipline/sip_outcome.h"
#include "sipline/sip_settings.h"

#include "faxsend/line_failure.h"

#include "common/fax_codes.h"

#include <gtest/gtest.h>

using namespace nimbra::sip;
using namespace nimbra::fax;

namespace {

std::string sdp(const std::string& media)
{
    return "v=0\r\no=gw 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n" + media;
}

} // namespace

TEST(SessionDescription, UsableMediaOfTheFarEnd)
{
    struct Case {
        const char* name;
        std::string text;
        MediaKind kind;
        std::string address;
        std::uint16_t port;
        std::uint8_t payloadType;
    } cases[] = {
        {"PCMU and PCMA: the far end's first", sdp("m=audio 4000 RTP/AVP 8 0\r\n"), MediaKind::Audio, "192.0.2.1",
         4000, 8},
        {"telephone events before G.711",
         sdp("m=audio 4002 RTP/AVP 101 0\r\na=rtpmap:101 telephone-event/8000\r\n"), MediaKind::Audio, "192.0.2.1",
         4002, 0},
        {"media-level address", sdp("m=audio 4004 RTP/AVP 0\r\nc=IN IP4 192.0.2.9\r\n"), MediaKind::Audio,
         "192.0.2.9", 4004, 0},
        {"T.38 beside audio with port 0",
         sdp("m=audio 0 RTP/AVP 0\r\nm=image 4006 udptl t38\r\na=T38FaxVersion:0\r\n"), MediaKind::T38,
         "192.0.2.1", 4006, 0},
    };
    for (const auto& c : cases) {
        const auto media = readSessionDescription(c.text);
        ASSERT_TRUE(media) << c.name;
        EXPECT_EQ(media->kind, c.kind) << c.name;
        EXPECT_EQ(media->address, c.address) << c.name;
        EXPECT_EQ(media->port, c.port) << c.name;
        if (c.kind == MediaKind::Audio) {
            EXPECT_EQ(media->payloadType, c.payloadType) << c.name;
        }
    }
}

TEST(SessionDescription, NothingUsableIsSaid)
{
    const std::string cases[] = {
        "",
        "not a description",
        sdp("m=audio 4000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n"),
        sdp("m=image 0 udptl t38\r\n"),
        sdp("m=video 4000 RTP/AVP 96\r\n"),
    };
    for (const auto& text : cases) {
        std::string why;
        EXPECT_FALSE(readSessionDescription(text, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

TEST(SessionDescription, T38ParametersAreReadWhateverTheirCase)
{
    const auto media = readSessionDescription(
        sdp("m=image 4000 udptl t38\r\na=t38faxversion:1\r\na=T38MaxBitRate:9600\r\n"
            "a=T38FaxRateManagement:localTCF\r\na=T38FaxMaxDatagram:272\r\na=T38FaxUdpEC:t38UDPFEC\r\n"));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->t38.version, 1);
    EXPECT_EQ(media->t38.maxBitRate, 9600);
    EXPECT_FALSE(media->t38.transferredTcf);
    EXPECT_EQ(media->t38.maxDatagram, 272u);
    EXPECT_EQ(media->t38.errorControl, T38ErrorControl::Fec);
}

TEST(SessionDescription, OurDescriptionsReadBack)
{
    SdpOrigin origin;
    const std::string first = origin.next("127.0.0.1");
    const std::string second = origin.next("127.0.0.1");
    EXPECT_NE(first, second) << "every new description has a new version";

    const auto audio = readSessionDescription(audioDescription(first, "127.0.0.1", 40000));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->kind, MediaKind::Audio);
    EXPECT_EQ(audio->port, 40000);
    EXPECT_EQ(audio->payloadType, ptPcmu);
    const std::string pcmaOnly = audioDescription(second, "127.0.0.1", 40002, ptPcma);
    EXPECT_EQ(pcmaOnly.find("PCMU"), std::string::npos);
    EXPECT_NE(pcmaOnly.find("a=ptime:20"), std::string::npos);

    const std::string t38 = t38Description(second, "127.0.0.1", 40004, t38Offer());
    for (const char* line : {"m=image 40004 udptl t38", "a=T38FaxVersion:0", "a=T38FaxRateManagement:transferredTCF",
                             "a=T38FaxUdpEC:t38UDPRedundancy"})
        EXPECT_NE(t38.find(line), std::string::npos) << line;
    const auto image = readSessionDescription(t38);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->kind, MediaKind::T38);
    EXPECT_EQ(image->t38.maxDatagram, kOurMaxDatagram);
}

TEST(SessionDescription, OurAnswerToAT38Offer)
{
    T38Parameters offer;
    offer.version = 3;
    offer.maxBitRate = 33600;
    offer.errorControl = T38ErrorControl::Fec;
    const auto answer = answerT38(offer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->version, 0);
    EXPECT_EQ(answer->maxBitRate, 14400);
    EXPECT_EQ(answer->errorControl, T38ErrorControl::Redundancy);

    offer.errorControl = T38ErrorControl::None;
    offer.maxBitRate = 9600;
    EXPECT_EQ(answerT38(offer)->errorControl, T38ErrorControl::None);
    EXPECT_EQ(answerT38(offer)->maxBitRate, 9600);

    offer.transferredTcf = false;
    EXPECT_FALSE(answerT38(offer)) << "our modem cannot train locally";
}

TEST(SipAddress, LinesAreReadStrictly)
{
    struct Case {
        const char* text;
        std::optional<SipTarget> target;
    } cases[] = {
        {"sip:gw.example.net", SipTarget{"gw.example.net", 5060}},
        {"SIP:127.0.0.1:5070", SipTarget{"127.0.0.1", 5070}},
        {"sip:[::1]:5062", SipTarget{"[::1]", 5062}},
        {"sip:", std::nullopt},
        {"sip:host:", std::nullopt},
        {"sip:host:0", std::nullopt},
        {"sip:host:70000", std::nullopt},
        {"sip:host:50x", std::nullopt},
        {"sip:user@host", std::nullopt},
        {"sip:host;transport=tcp", std::nullopt},
        {"sip:ho st", std::nullopt},
        {"sip:[::1", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSipLine(c.text), c.target) << c.text;
    EXPECT_TRUE(isSipLine("sip:x"));
    EXPECT_FALSE(isSipLine("/dev/ttyACM0"));
}

TEST(SipAddress, DialledNumbersBecomeUserParts)
{
    EXPECT_EQ(dialledUser("T555-12 34"), "5551234");
    EXPECT_EQ(dialledUser("T9,W+7(495)123"), "97495123") << "a plus sign only leads";
    EXPECT_EQ(dialledUser("+7495"), "+7495");
    EXPECT_EQ(dialledUser("*21#"), "*21%23");
    EXPECT_EQ(dialledUser("TW,"), "");
    EXPECT_EQ(callAddress({"127.0.0.1", 5070}, "5551234"), "sip:5551234@127.0.0.1:5070");
}

TEST(SipSettings, MediaPortRanges)
{
    EXPECT_EQ(parsePortRange("40000-40999"), (PortRange{40000, 40999}));
    EXPECT_EQ(parsePortRange(" 5000 - 5001 "), (PortRange{5000, 5001}));
    EXPECT_EQ(parsePortRange("6000"), (PortRange{6000, 6000}));
    for (const char* bad : {"", "-", "0-10", "10-5", "1-65536", "a-b", "100-", "1,2"})
        EXPECT_FALSE(parsePortRange(bad)) << bad;
    EXPECT_EQ(SipSettings().LocalPort, 5060);
    EXPECT_EQ(parsePortRange(SipSettings().MediaPorts), (PortRange{40000, 40999}));
}

TEST(SipOutcome, FinalStatusesBecomeFaxCodes)
{
    struct Case {
        int status;
        bool fromFarEnd;
        int code;
    } cases[] = {
        {486, true, ecFaxBusy},
        {600, true, ecFaxBusy},
        {408, true, ecFaxNoAnswer},
        {480, true, ecFaxNoAnswer},
        {408, false, ecLineUnreachable},
        {503, false, ecLineUnreachable},
        {503, true, ecLineGatewayFailure},
        {500, true, ecLineGatewayFailure},
        {401, true, ecLineAuthFailed},
        {407, true, ecLineAuthFailed},
        {404, true, ecLineNoSuchNumber},
        {484, true, ecLineNoSuchNumber},
        {604, true, ecLineNoSuchNumber},
        {488, true, ecLineNoCommonMedia},
        {606, true, ecLineNoCommonMedia},
        {403, true, ecLineRejected},
        {603, true, ecLineRejected},
        {302, true, ecLineRejected},
        {904, false, ecLineUnreachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failedCallCode(c.status, c.fromFarEnd), c.code) << c.status << (c.fromFarEnd ? " far" : " local");
    // Every code has a text short enough for the call log.
    for (const auto& c : cases) {
        EXPECT_FALSE(ErrorText(c.code).empty()) << c.code;
        EXPECT_LE(ErrorText(c.code).size(), 32u) << c.code;
    }
}

TEST(Rtp, PacketsReadBackAndForeignFormsAreSkipped)
{
    const std::uint8_t samples[4] = {1, 2, 3, 4};
    const auto datagram = buildRtp({ptPcma, true, 0xBEEF, 0x01020304, 0xCAFEF00D}, samples);
    ASSERT_EQ(datagram.size(), 16u);
    EXPECT_EQ(datagram[0], 0x80);
    EXPECT_EQ(datagram[1], 0x88); // marker and payload type 8
    const auto packet = parseRtp(datagram);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->header.seq, 0xBEEF);
    EXPECT_EQ(packet->header.timestamp, 0x01020304u);
    EXPECT_EQ(packet->header.ssrc, 0xCAFEF00Du);
    EXPECT_EQ(std::vector<std::uint8_t>(packet->payload.begin(), packet->payload.end()),
              std::vector<std::uint8_t>(samples, samples + 4));

    // One contributing source, a one-word extension and two octets of padding.
    std::vector<std::uint8_t> dressed{0xB1, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9,
                                      0xBE, 0xDE, 0, 1, 7, 7, 7, 7, 0x55, 0x66, 0, 2};
    const auto inner = parseRtp(dressed);
    ASSERT_TRUE(inner);
    EXPECT_EQ(std::vector<std::uint8_t>(inner->payload.begin(), inner->payload.end()),
              (std::vector<std::uint8_t>{0x55, 0x66}));

    EXPECT_FALSE(parseRtp(std::vector<std::uint8_t>{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "version 1";
    EXPECT_FALSE(parseRtp(std::vector<std::uint8_t>{0x80, 0})) << "short";
    EXPECT_FALSE(parseRtp(std::vector<std::uint8_t>{0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 20}))
        << "more padding than packet";
}

TEST(LineFailure, ReportsReadBack)
{
    EXPECT_EQ(lineFailureReport(ecLineDropped), "\r\n+LINEFAIL: -8086\r\n");
    EXPECT_EQ(lineFailureCode("+LINEFAIL: -8086"), ecLineDropped);
    EXPECT_EQ(lineFailureCode("+LINEFAIL:-8074"), ecFaxNoAnswer);
    for (const char* other : {"OK", "+LINEFAIL:", "+LINEFAIL: 8086", "+LINEFAIL: -80x", "NO CARRIER", "+FCERROR"})
        EXPECT_FALSE(lineFailureCode(other)) << other;
}
