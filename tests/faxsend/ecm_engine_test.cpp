// Error correction mode against the scripted modem: the paths of T.30 Annex A
// that a real receiver cannot be made to take on demand — frames asked for
// again, CTC with a lower rate, EOR, a receiver not ready, partial pages and
// the counters of PPS.
#include "engine_fixture.h"

#include "ecm_deframer.h"

#include "faxsend/ecm_page.h"

using namespace nimbra::fax;
using namespace nimbra::fax::fixture;
using nimbra::fax::test::deframe;
using nimbra::fax::test::ReceivedFrame;

namespace {

// DIS: V.27 ter, V.29, V.17, fine, 2-D, 255 mm, 20 ms; ECM and T.6.
const std::vector<std::uint8_t> kDisWithEcm{0x00, 0xEE, 0x81, 0x44};

// The FCD frames of a data block: frame number and data.
std::vector<std::pair<int, std::vector<std::uint8_t>>> fcdFrames(const std::vector<ReceivedFrame>& frames)
{
    std::vector<std::pair<int, std::vector<std::uint8_t>>> fcd;
    for (const auto& f : frames) {
        EXPECT_TRUE(f.checkOk);
        if (f.octets.size() >= 4 && f.octets[2] == kFcfFcd)
            fcd.emplace_back(f.octets[3], std::vector<std::uint8_t>(f.octets.begin() + 4, f.octets.end()));
    }
    return fcd;
}

std::vector<int> numbersOf(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& fcd)
{
    std::vector<int> numbers;
    for (const auto& [n, data] : fcd)
        numbers.push_back(n);
    return numbers;
}

class EcmEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        modem.script().dis = kDisWithEcm;
        fax.DesiredECM = true;
    }
};

} // namespace

// The file's own MH lines in 256-octet frames; PPS; the frames a PPR names,
// and only those, go out again.
TEST_F(EcmEngineTest, FramesAskedForAgainAreSentAgainAlone)
{
    writeFax(faxPath, 1, 200);
    fax.Coding = FaxCoding::MH;
    modem.script().pageAnswers = {"PPR:1,3", "MCF"};
    start();
    ASSERT_EQ(finish(), ecOK);

    const auto dcs = framesWith(0x83);
    ASSERT_EQ(dcs.size(), 1u);
    EXPECT_EQ(dcs[0].fif[2] & 0x70, 0x70) << "no minimum scan-line time";
    EXPECT_EQ(dcs[0].fif[3], 0x04) << "ECM, 256-octet frames, no T.6";

    const auto data = modem.dataBlocks();
    ASSERT_EQ(data.size(), 3u) << "TCF, the partial page, the frames asked for";
    // The page: eight blank lines, the file's lines and end-of-page record
    // as they are, no fill between them.
    std::vector<std::uint8_t> page;
    for (int i = 0; i < 8; ++i)
        page.insert(page.end(), std::begin(kBlankLine1728), std::end(kBlankLine1728));
    for (int i = 0; i < 200; ++i)
        page.insert(page.end(), kLineWithDle.begin(), kLineWithDle.end());
    page.insert(page.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    const auto first = fcdFrames(deframe(data[1].bytes));
    ASSERT_EQ(first.size(), (page.size() + 255) / 256);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].first, static_cast<int>(i));
        joined.insert(joined.end(), first[i].second.begin(), first[i].second.end());
    }
    EXPECT_EQ(joined, page);
    const auto again = fcdFrames(deframe(data[2].bytes));
    EXPECT_EQ(numbersOf(again), (std::vector<int>{1, 3}));
    EXPECT_EQ(again[1].second, first[3].second);
    EXPECT_EQ(data[2].modulation, 96) << "the page rate again, no new training";

    // PPS-EOP, page 0, block 0, frames - 1; the same after the retransmission.
    const auto pps = framesWith(0xBF);
    ASSERT_EQ(pps.size(), 2u);
    for (const auto& f : pps)
        EXPECT_EQ(std::vector<std::uint8_t>(f.fif.begin(), f.fif.begin() + 4),
                  (std::vector<std::uint8_t>{0x2F, 0, 0, static_cast<std::uint8_t>(first.size() - 1)}));
    EXPECT_TRUE(framesWith(0x2F).empty()) << "no EOP of its own";
    EXPECT_EQ(fax.Values().framesResent, 2);
    EXPECT_EQ(fax.Values().coding, FaxCoding::MH);
    EXPECT_TRUE(fax.Values().errorCorrection);
}

// After the fourth PPR for a partial page: CTC with the next lower rate, then
// the frames at that rate with long training.
TEST_F(EcmEngineTest, TheFourthPprBringsCtcWithALowerRate)
{
    writeFax(faxPath, 1, 200);
    fax.Coding = FaxCoding::MH;
    fax.DesiredBPS = 14400;
    modem.script().pageAnswers = {"PPR:0,1", "PPR:0", "PPR:0", "PPR:0", "CTR", "MCF"};
    start();
    ASSERT_EQ(finish(), ecOK);
    const auto ctc = framesWith(0x13);
    ASSERT_EQ(ctc.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(ctc[0].fif.begin(), ctc[0].fif.begin() + 2),
              (std::vector<std::uint8_t>{0x00, 0x28})) << "12000 bit/s, coded as in DCS";
    const auto data = modem.dataBlocks();
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[1].modulation, 146);
    EXPECT_EQ(numbersOf(fcdFrames(deframe(data[2].bytes))), (std::vector<int>{0, 1}));
    EXPECT_EQ(numbersOf(fcdFrames(deframe(data[4].bytes))), (std::vector<int>{0}));
    EXPECT_EQ(data[5].modulation, 121) << "12000 bit/s with long training";
    EXPECT_EQ(numbersOf(fcdFrames(deframe(data[5].bytes))), (std::vector<int>{0}));
    EXPECT_EQ(fax.Values().lineRate, 12000u);
    EXPECT_EQ(fax.Values().framesResent, 5);
}

// At the lowest rate a fourth PPR after a round that repaired nothing gives
// the partial page up: EOR, ERR, goodbye, and the fax fails.
TEST_F(EcmEngineTest, AtTheLowestRateARoundWithoutProgressEndsWithEor)
{
    fax.DesiredBPS = 2400;
    modem.script().pageAnswers = {"PPR:0", "PPR:0", "PPR:0", "PPR:0", "ERR"};
    start();
    EXPECT_EQ(finish(), ecFaxSessionError);
    const auto eor = framesWith(0xCF);
    ASSERT_EQ(eor.size(), 1u);
    EXPECT_EQ(eor[0].fif.at(0), 0x2F) << "EOR-EOP";
    EXPECT_TRUE(framesWith(0x13).empty()) << "no CTC";
    EXPECT_EQ(framesWith(0xFB).size(), 1u) << "DCN";
    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitFail}));
}

// RNR is answered with RR until the far end is ready; CRP repeats the
// message.
TEST_F(EcmEngineTest, NotReadyIsAnsweredWithRrAndCrpRepeatsTheMessage)
{
    modem.script().pageAnswers = {"RNR", "RNR", "CRP", "MCF"};
    start();
    ASSERT_EQ(finish(), ecOK);
    EXPECT_EQ(framesWith(0x6F).size(), 3u) << "RR twice, and again for CRP";
    EXPECT_EQ(framesWith(0xBF).size(), 1u);
    EXPECT_EQ(modem.dataBlocks().size(), 2u) << "no data sent again";
}

// A page of more than 256 frames goes in two partial pages (PPS-NULL, block
// counter 1); the page counter moves on with the next page (PPS-MPS, then
// PPS-EOP).
TEST_F(EcmEngineTest, PartialPagesAndPagesAreCountedInPps)
{
    fax.Coding = FaxCoding::MH;
    writeFax(faxPath, 2, 100, false, 14000);
    start();
    ASSERT_EQ(finish(60s), ecOK);
    const auto pps = framesWith(0xBF);
    ASSERT_EQ(pps.size(), 3u);
    auto head = [](const ScriptedModem::SentFrame& f) { return std::vector<int>(f.fif.begin(), f.fif.begin() + 3); };
    EXPECT_EQ(head(pps[0]), (std::vector<int>{0x4F, 0, 0})) << "page 1 whole: MPS";
    EXPECT_EQ(head(pps[1]), (std::vector<int>{0x00, 1, 0})) << "page 2, first partial page: NULL";
    EXPECT_EQ(pps[1].fif[3], 255) << "256 frames";
    EXPECT_EQ(head(pps[2]), (std::vector<int>{0x2F, 1, 1})) << "page 2, second partial page: EOP";
    const auto data = modem.dataBlocks();
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(fcdFrames(deframe(data[2].bytes)).size(), 256u);
}
