// UDPTL datagrams against byte sequences worked out by hand from ITU-T T.38
// clause 9.1: a 2-octet sequence number, the primary IFP packet behind its
// length determinant, the error-recovery choice (0x00: secondary packets),
// their count and the packets newest first. The IFP packets used are T.30
// indicators: CNG is 0x02, CED 0x04, the V.21 preamble 0x06 (no data field,
// the "t30-indicator" choice, the value in four bits after the extension bit).
#include "sipline/udptl.h"

#include <gtest/gtest.h>

using namespace nimbra::sip;

namespace {

const Bytes kCng{0x02}, kCed{0x04}, kV21{0x06}, kNoSignal{0x00};

} // namespace

TEST(Udptl, DatagramsCarryTheLastThreePacketsNewestFirst)
{
    UdptlSender sender;
    EXPECT_EQ(sender.pack(kNoSignal), (Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sender.pack(kCng), (Bytes{0x00, 0x01, 0x01, 0x02, 0x00, 0x01, 0x01, 0x00}));
    EXPECT_EQ(sender.pack(kCed), (Bytes{0x00, 0x02, 0x01, 0x04, 0x00, 0x02, 0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(sender.pack(kV21),
              (Bytes{0x00, 0x03, 0x01, 0x06, 0x00, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01, 0x00}));
    // The oldest drops out: three at most.
    EXPECT_EQ(sender.pack(kNoSignal),
              (Bytes{0x00, 0x04, 0x01, 0x00, 0x00, 0x03, 0x01, 0x06, 0x01, 0x04, 0x01, 0x02}));
}

TEST(Udptl, LongPacketsTakeATwoOctetLength)
{
    UdptlSender sender(0);
    const Bytes ifp(200, 0xAB);
    const Bytes datagram = sender.pack(ifp);
    ASSERT_EQ(datagram.size(), 2u + 2 + 200 + 2);
    EXPECT_EQ(datagram[2], 0x80);
    EXPECT_EQ(datagram[3], 200);
    EXPECT_EQ(datagram[204], 0x00); // secondary packets
    EXPECT_EQ(datagram[205], 0x00); // none of them
    const auto parsed = parseUdptl(datagram);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->primary, ifp);
}

TEST(Udptl, FarEndsDatagramLimitCutsTheRedundancy)
{
    UdptlSender sender(3, 12);
    sender.pack(Bytes(4, 1));
    sender.pack(Bytes(4, 2));
    // 2 + 1+4 + 1 + 1 = 9 octets before redundancy; one old packet (5 octets) would make 14.
    const auto parsed = parseUdptl(sender.pack(Bytes(4, 3)));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->secondary.empty());
    sender.setMaxDatagram(0);
    EXPECT_EQ(parseUdptl(sender.pack(Bytes(4, 4)))->secondary.size(), 3u);
}

TEST(Udptl, SequenceNumbersWrapAround)
{
    UdptlSender sender;
    UdptlReceiver receiver;
    for (int i = 0; i < 65535; ++i)
        sender.pack(kCng);
    const Bytes last = sender.pack(kCed);   // 65535
    const Bytes first = sender.pack(kV21);  // 0
    EXPECT_EQ(last[0], 0xFF);
    EXPECT_EQ(last[1], 0xFF);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x00);
    EXPECT_EQ(receiver.receive(last), (std::vector<IfpPacket>{{65535, kCed}}));
    EXPECT_EQ(receiver.receive(first), (std::vector<IfpPacket>{{0, kV21}}));
}

// The receiver's view of a stream of datagrams of which some are lost.
TEST(Udptl, LostPacketsComeBackFromRedundancyInOrder)
{
    UdptlSender sender;
    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 10; ++i)
        sent.push_back(sender.pack(Bytes{i}));

    struct Case {
        const char* name;
        std::vector<int> arriving;          // indexes of the datagrams that arrive, in arrival order
        std::vector<std::uint16_t> handedOn; // sequence numbers handed on, in order
    } cases[] = {
        {"all in order", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"two lost", {0, 3, 4}, {0, 1, 2, 3, 4}},
        {"three lost", {0, 4}, {0, 1, 2, 3, 4}},
        {"four lost: one for good", {0, 5}, {0, 2, 3, 4, 5}},
        {"late and repeated ones give nothing", {0, 2, 1, 2, 3}, {0, 1, 2, 3}},
        {"the first one lost", {1, 2}, {1, 2}},
    };
    for (const auto& c : cases) {
        UdptlReceiver receiver;
        std::vector<std::uint16_t> handedOn;
        for (const int index : c.arriving)
            for (const IfpPacket& packet : receiver.receive(sent[index])) {
                EXPECT_EQ(packet.ifp, Bytes{static_cast<std::uint8_t>(packet.seq)}) << c.name;
                handedOn.push_back(packet.seq);
            }
        EXPECT_EQ(handedOn, c.handedOn) << c.name;
    }
}

TEST(Udptl, NumberingStartedAgainIsFollowed)
{
    UdptlReceiver receiver;
    const Bytes at1000{0x03, 0xE8, 0x01, 0x02, 0x00, 0x00};
    const Bytes at3{0x00, 0x03, 0x01, 0x04, 0x00, 0x00};
    receiver.receive(at1000);
    EXPECT_EQ(receiver.receive(at3), (std::vector<IfpPacket>{{3, kCed}}));
}

TEST(Udptl, MalformedDatagramsAreRefused)
{
    const struct {
        const char* name;
        Bytes datagram;
    } cases[] = {
        {"empty", {}},
        {"sequence number only", {0x00, 0x01}},
        {"primary longer than the datagram", {0x00, 0x01, 0x05, 0x02, 0x00, 0x00}},
        {"empty primary", {0x00, 0x01, 0x00, 0x00, 0x00}},
        {"no error-recovery choice", {0x00, 0x01, 0x01, 0x02}},
        {"parity recovery", {0x00, 0x01, 0x01, 0x02, 0x80, 0x01, 0x01, 0x02}},
        {"fewer secondary packets than counted", {0x00, 0x01, 0x01, 0x02, 0x00, 0x02, 0x01, 0x04}},
        {"fragmented length", {0x00, 0x01, 0xC1, 0x02, 0x00, 0x00}},
        {"octets after the end", {0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x55}},
    };
    UdptlReceiver receiver;
    for (const auto& c : cases) {
        EXPECT_FALSE(parseUdptl(c.datagram)) << c.name;
        EXPECT_TRUE(receiver.receive(c.datagram).empty()) << c.name;
    }
    EXPECT_EQ(receiver.malformed(), std::size(cases));
}
