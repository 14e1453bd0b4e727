// Error correction's framing and the choice of coding: the HDLC bit stream
// the engine makes for the modem, the partial pages of a coded page, and what
// a DIS offers.
#include "faxsend/ecm_page.h"
#include "faxsend/hdlc_framer.h"
#include "faxsend/t30_frames.h"

#include "ecm_deframer.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace nimbra::fax;
using nimbra::fax::test::deframe;

TEST(HdlcFramer, CheckSequenceIsTheX25Crc)
{
    // The check value of CRC-16/X.25 for "123456789", and the constant
    // remainder of a frame followed by its own check sequence.
    const std::string text = "123456789";
    const std::vector<std::uint8_t> octets(text.begin(), text.end());
    EXPECT_EQ(frameCheckSequence(octets), 0x906E);
}

TEST(HdlcFramer, FramesSurviveStuffingAndComeBackWhole)
{
    // Octets full of ones need a zero after every five; flags in the data
    // must not end the frame.
    const std::vector<std::vector<std::uint8_t>> frames{
        std::vector<std::uint8_t>(300, 0xFF),
        {0xFF, 0x03, 0x7E, 0x7E, 0x10, 0x00},
        {0x00},
    };
    HdlcFramer framer;
    framer.flags(3);
    for (const auto& f : frames)
        framer.frame(f);
    framer.flags(2);
    const auto stream = framer.finish();
    const auto back = deframe(stream);
    ASSERT_EQ(back.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(back[i].checkOk) << i;
        EXPECT_EQ(back[i].octets, frames[i]) << i;
    }
    // Six ones in a row occur only in flags.
    int ones = 0, most = 0;
    for (std::size_t bit = 0; bit < stream.size() * 8; ++bit) {
        ones = (stream[bit / 8] >> (bit % 8) & 1) ? ones + 1 : 0;
        most = std::max(most, ones);
    }
    EXPECT_EQ(most, 6);
}

TEST(EcmPage, PartialPagesOf256FramesOf256Octets)
{
    std::vector<std::uint8_t> data(256 * 256 + 300);
    std::iota(data.begin(), data.end(), 0);
    EcmPage page;
    page.assign(data);
    EXPECT_EQ(page.block(), 0);
    EXPECT_EQ(page.framesInBlock(), 256);
    EXPECT_FALSE(page.lastBlock());

    auto frames = deframe(page.stream(10));
    ASSERT_EQ(frames.size(), 256u + 3u) << "every frame, then three RCP";
    EXPECT_EQ(frames[0].octets.size(), 4u + 256u);
    EXPECT_EQ((std::vector<std::uint8_t>(frames[5].octets.begin(), frames[5].octets.begin() + 4)),
              (std::vector<std::uint8_t>{0xFF, 0x03, kFcfFcd, 5}));
    EXPECT_EQ(frames[5].octets[4], data[5 * 256]);
    for (int i = 256; i < 259; ++i)
        EXPECT_EQ(frames[i].octets, (std::vector<std::uint8_t>{0xFF, 0x03, kFcfRcp}));

    // Asked for again: frames 3 and 200.
    FrameMap asked;
    asked.set(3).set(200);
    EXPECT_EQ(page.request(asked), 2);
    frames = deframe(page.stream(10));
    ASSERT_EQ(frames.size(), 2u + 3u);
    EXPECT_EQ(frames[0].octets[3], 3);
    EXPECT_EQ(frames[1].octets[3], 200);

    ASSERT_TRUE(page.nextBlock());
    EXPECT_EQ(page.block(), 1);
    EXPECT_TRUE(page.lastBlock());
    EXPECT_EQ(page.framesInBlock(), 2);
    frames = deframe(page.stream(10));
    ASSERT_EQ(frames.size(), 2u + 3u);
    EXPECT_EQ(frames[1].octets.size(), 4u + 44u) << "the page's last frame is short";
    EXPECT_EQ(frames[1].octets.back(), data.back());
    // Frame 100 is not in this partial page: only frame 1 goes again.
    EXPECT_EQ(page.request(FrameMap().set(1).set(100)), 1);
    EXPECT_FALSE(page.nextBlock());
}

TEST(TransferMode, TheMostCompactCodingTheFarEndTakes)
{
    // DIS octets 2 to 4: V.17, fine, 2-D (bit 16); extension (bit 24); ECM
    // (bit 27) and T.6 (bit 31).
    auto dis = [](bool twoD, bool ecm, bool t6) {
        return std::vector<std::uint8_t>{0x00, static_cast<std::uint8_t>(0x6E | (twoD ? 0x80 : 0)), 0x81,
                                         static_cast<std::uint8_t>((ecm ? 0x04 : 0) | (t6 ? 0x40 : 0))};
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> dis;
        FaxCoding most;
        bool wantEcm;
        FaxCoding coding;
        bool ecm;
    } cases[] = {
        {"everything offered", dis(true, true, true), FaxCoding::MMR, true, FaxCoding::MMR, true},
        {"MMR needs ECM", dis(true, true, true), FaxCoding::MMR, false, FaxCoding::MR, false},
        {"capped at MR", dis(true, true, true), FaxCoding::MR, true, FaxCoding::MR, true},
        {"capped at MH", dis(true, true, true), FaxCoding::MH, true, FaxCoding::MH, true},
        {"1-D receiver", dis(false, true, false), FaxCoding::MMR, true, FaxCoding::MH, true},
        {"no ECM", dis(true, false, false), FaxCoding::MMR, true, FaxCoding::MR, false},
        {"T.6 without ECM is no T.6", dis(true, false, true), FaxCoding::MMR, true, FaxCoding::MR, false},
        {"bits beyond 24 without the extension bit", {0x00, 0xEE, 0x01, 0x44}, FaxCoding::MMR, true, FaxCoding::MR,
         false},
        {"a three-octet DIS", {0x00, 0xEE, 0x81}, FaxCoding::MMR, true, FaxCoding::MR, false},
    };
    for (const auto& c : cases) {
        const TransferMode mode = chooseTransferMode(decodeDis(c.dis), c.most, c.wantEcm);
        EXPECT_EQ(mode.coding, c.coding) << c.name;
        EXPECT_EQ(mode.errorCorrection, c.ecm) << c.name;
    }
}
