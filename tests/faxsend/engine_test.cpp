// The fax engine and the send component against the scripted modem: the T.30
// procedure as it reaches the modem, and every way a call can end.
#include "engine_fixture.h"

#include "faxconv/fax_font.h"
#include "faxconv/mh_decoder.h"
#include "faxconv/mh_encoder.h"

#include "common/clock.h"
#include "common/fax_error.h"

#include <fstream>
#include <functional>

using namespace nimbra::fax;
using namespace nimbra::fax::fixture;

TEST_F(EngineTest, SendsTwoPagesThroughTheWholeProcedure)
{
    writeFax(faxPath, 2, 20);
    fax.SetModemInit("ats7=120");
    start();
    ASSERT_EQ(finish(), ecOK);

    const auto commands = modem.commands();
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands[0], "ATS7=120") << "the modem init goes first, upper-cased";
    EXPECT_EQ(commands[1], "ATE0Q0V1X4S0=0S2=43");
    EXPECT_EQ(countStartingWith(commands, "AT+FCLASS=1"), 2) << "established, then sent before dialing";
    EXPECT_TRUE(anyStartsWith(commands, "ATDT5551234"));
    EXPECT_EQ(countStartingWith(commands, "AT+FTM=96"), 3) << "TCF, page 1, page 2 at 9600 (V.29)";

    // TSI: 13 blanks, then the identifier upper-cased and reversed.
    const auto tsi = framesWith(0x43);
    ASSERT_EQ(tsi.size(), 1u);
    EXPECT_EQ(std::string(tsi[0].fif.begin(), tsi[0].fif.end()), std::string(13, ' ') + "7ARBMIN");
    EXPECT_EQ(tsi[0].control, 0x03);
    // DCS: 9600 V.29, standard, 215 mm, 20 ms, unlimited length.
    const auto dcs = framesWith(0x83);
    ASSERT_EQ(dcs.size(), 1u);
    EXPECT_EQ(dcs[0].fif, (std::vector<std::uint8_t>{0x00, 0x06, 0x88, 0x00}));
    EXPECT_EQ(framesWith(0x4F).size(), 1u) << "MPS after page 1";
    EXPECT_EQ(framesWith(0x2F).size(), 1u) << "EOP after page 2";
    EXPECT_EQ(framesWith(0xFB).size(), 1u) << "DCN at the end";
    EXPECT_TRUE(anyStartsWith(modem.commands(), "ATH"));

    const auto data = modem.dataBlocks();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].bytes, std::vector<std::uint8_t>(1728, 0)) << "TCF: 1.5 s of zeros";
    // Page data: 8 blank lines padded to the minimum line length of 24 bytes
    // (9600 bit/s, 20 ms) as 6 + 19 bytes, then zero fill, then the page's
    // lines, each padded to 24 bytes, DLE arriving intact.
    const auto& page = data[1].bytes;
    const std::vector<std::uint8_t> blank{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(std::equal(blank.begin(), blank.end(), page.begin() + i * 25)) << "blank line " << i;
        EXPECT_TRUE(std::all_of(page.begin() + i * 25 + 6, page.begin() + i * 25 + 25, [](auto b) { return b == 0; }));
    }
    std::vector<std::uint8_t> line = kLineWithDle;
    line.resize(24, 0);
    std::vector<std::uint8_t> tail;
    for (int i = 0; i < 20; ++i)
        tail.insert(tail.end(), line.begin(), line.end());
    const std::vector<std::uint8_t> endOfPage(std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    tail.insert(tail.end(), endOfPage.begin(), endOfPage.end());
    tail.resize(tail.size() + 24 - endOfPage.size(), 0);
    ASSERT_GE(page.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), page.end() - static_cast<long>(tail.size())));

    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk}));
    EXPECT_TRUE(errors.empty());
    for (const int code : {fpInitModem, fpDialing, fpGotRemoteID, fpGetConnectParams, fpSendPage,
                           fpSendPageStatus, fpPageOK, fpFinished})
        EXPECT_TRUE(sawStatus(code)) << code;
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(lasts, 1);
    EXPECT_EQ(fax.Values().remoteId, "SCRIPTED");
    EXPECT_TRUE(fax.ConnectTime().has_value());
}

// How a call ends when the modem or the far end does not play along.
struct FailureCase {
    const char* name;
    std::function<void(ScriptedModem::Script&, SendFax&, const std::string& faxPath)> arrange;
    int code;
    std::function<void(ScriptedModem&)> check;
    int orCode = 0; // a second code that is just as right (which of two comes first)
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class EngineFailure : public EngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailure, EndsWithItsCode)
{
    const FailureCase& c = GetParam();
    c.arrange(modem.script(), fax, faxPath);
    start();
    const int code = finish();
    if (c.orCode != 0 && code == c.orCode)
        EXPECT_EQ(errors.back(), c.orCode);
    else
        EXPECT_EQ(code, c.code);
    EXPECT_EQ(finishes, 1);
    if (c.code != ecOK) {
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), code);
    }
    if (c.check)
        c.check(modem);
    // Nothing keeps the port: it closes and opens again.
    port.SetOpen(false);
    if (!modem.lineDead())
        port.SetOpen(true);
}

namespace {

bool dialed(ScriptedModem& m)
{
    return anyStartsWith(m.commands(), "ATD");
}

std::vector<std::uint8_t> dcsRates(ScriptedModem& m)
{
    std::vector<std::uint8_t> rates;
    for (const auto& f : m.frames())
        if (f.fcf == 0x83 && f.fif.size() > 1)
            rates.push_back(f.fif[1] & 0x3C);
    return rates;
}

const FailureCase kFailures[] = {
    {"InitError", [](auto& s, auto& f, auto&) { f.SetModemInit("ATS7=120"); s.replies["ATS7"] = {"ERROR"}; },
     ecFaxInitError, [](ScriptedModem& m) { EXPECT_FALSE(dialed(m)); }},
    {"ClassCommandError", [](auto& s, auto&, auto&) { s.replies["AT+FCLASS=1"] = {"OK", "ERROR"}; },
     ecFaxBadModemResult, [](ScriptedModem& m) { EXPECT_FALSE(dialed(m)); }},
    {"NoDialTone", [](auto& s, auto&, auto&) { s.replies["ATD"] = {"NO DIALTONE"}; }, ecFaxNoDialTone, nullptr},
    {"Voice", [](auto& s, auto&, auto&) { s.replies["ATD"] = {"VOICE"}; }, ecFaxVoiceCall, nullptr},
    {"NoCarrier", [](auto& s, auto&, auto&) { s.replies["ATD"] = {"NO CARRIER"}; }, ecFaxNoFax, nullptr},
    {"NothingWithinTheDialWait",
     [](auto& s, auto& f, auto&) {
         s.replies["ATD"] = {""};
         f.DialWait = 1;
     },
     ecFaxNoAnswer, nullptr},
    {"DcnInsteadOfDis", [](auto& s, auto&, auto&) { s.answerFrames = {"CSI", "DCN"}; }, ecCancelRequested,
     [](ScriptedModem& m) { EXPECT_TRUE(m.frames().empty()) << "no TSI after DCN"; }},
    {"DcnAfterTraining", [](auto& s, auto&, auto&) { s.trainingAnswers = {"DCN"}; }, ecCancelRequested, nullptr},
    {"DcnAfterThePage", [](auto& s, auto&, auto&) { s.pageAnswers = {"DCN"}; }, ecCancelRequested, nullptr},
    {"OnlyV27At4800ThenFttTwice",
     [](auto& s, auto&, auto&) {
         s.dis = {0x00, 0x0A, 0x00, 0x00};
         s.trainingAnswers = {"FTT", "FTT"};
     },
     ecFaxTrainError,
     [](ScriptedModem& m) {
         EXPECT_EQ(dcsRates(m), (std::vector<std::uint8_t>{0x08, 0x00})) << "DCS at 4800, then 2400";
         EXPECT_TRUE(anyStartsWith(m.commands(), "AT+FTM=48"));
         EXPECT_TRUE(anyStartsWith(m.commands(), "AT+FTM=24"));
     }},
    // The far end never hears the training (or we never hear its CFR): it
    // starts over with CSI and DIS after each TCF. Every frame restarts the
    // command's time-out, so only a count ends this: three trainings, DCN.
    {"TrainingNeverAnswered", [](auto& s, auto&, auto&) { s.trainingAnswers.assign(10, "CSI DIS"); },
     ecFaxTrainError,
     [](ScriptedModem& m) {
         EXPECT_EQ(dcsRates(m).size(), 3u) << "DCS three times";
         EXPECT_EQ(m.dataBlocks().size(), 3u) << "three TCFs and no page";
         ASSERT_FALSE(m.frames().empty());
         EXPECT_EQ(m.frames().back().fcf, 0xFB) << "the call ends with DCN";
     }},
    {"FinePageForAReceiverWithoutFine",
     [](auto& s, auto&, auto& path) {
         writeFax(path, 1, 20, true);
         s.dis = {0x00, 0x2E, 0x01, 0x00};
     },
     ecFaxIncompatible,
     [](ScriptedModem& m) {
         EXPECT_TRUE(m.frames().empty()) << "no TSI";
         EXPECT_FALSE(anyStartsWith(m.commands(), "AT+FTH"));
     }},
    {"ThreeMissingPostPageAnswers", [](auto& s, auto&, auto&) { s.pageAnswers = {"none", "none", "none"}; },
     ecTimeout,
     [](ScriptedModem& m) {
         int eops = 0;
         for (const auto& f : m.frames())
             eops += f.fcf == 0x2F;
         EXPECT_EQ(eops, 3);
     }},
    {"RtnAfterTheLastPage", [](auto& s, auto&, auto&) { s.pageAnswers = {"RTN"}; }, ecFaxSessionError,
     [](ScriptedModem& m) {
         ASSERT_FALSE(m.frames().empty());
         EXPECT_EQ(m.frames().back().fcf, 0xFB) << "the call ends with DCN, no page is sent again";
         EXPECT_EQ(m.dataBlocks().size(), 2u);
     }},
    {"RtnBeforeAnotherPageRetrainsLower",
     [](auto& s, auto&, auto& path) {
         writeFax(path, 2, 20);
         s.pageAnswers = {"RTN", "MCF"};
     },
     ecOK,
     [](ScriptedModem& m) {
         EXPECT_EQ(dcsRates(m), (std::vector<std::uint8_t>{0x04, 0x0C})) << "9600, then 7200";
         EXPECT_EQ(m.dataBlocks().size(), 4u) << "TCF, page 1, TCF, page 2";
     }},
    {"V17PagesAfterMcfUseTheShortTraining",
     [](auto&, auto& f, auto& path) {
         writeFax(path, 2, 20);
         f.DesiredBPS = 14400;
     },
     ecOK,
     [](ScriptedModem& m) {
         std::vector<int> codes;
         for (const auto& block : m.dataBlocks())
             codes.push_back(block.modulation);
         EXPECT_EQ(codes, (std::vector<int>{145, 146, 146})) << "TCF long, both pages short";
     }},
    {"NoiseAndAnOverlongLineBeforeConnect",
     [](auto& s, auto&, auto&) { s.noiseBefore["ATD"] = "\x01\x7f#~ garbage\r\n" + std::string(300, 'X'); },
     ecOK, nullptr},
    {"ModemStopsAnswering", [](auto& s, auto&, auto&) { s.silentAfter = "AT+FTM=96"; }, ecTimeout, nullptr},
    // Reading or writing notices first: either way the call ends at once.
    {"LineDiesMidPage", [](auto& s, auto&, auto&) { s.hangUpAfterPageBytes = 300; }, -161,
     [](ScriptedModem& m) { EXPECT_TRUE(m.lineDead()); }, -160},
    {"MissingFaxFile", [](auto&, auto& f, auto& path) { f.SetFaxFile(path + ".gone"); }, ecFileNotFound,
     [](ScriptedModem& m) { EXPECT_FALSE(dialed(m)); }},
    {"NotAnNfxFile",
     [](auto&, auto&, auto& path) {
         std::FILE* file = std::fopen(path.c_str(), "wb");
         std::fputs("plain text, not a fax", file);
         std::fclose(file);
     },
     ecFaxBadFormat, nullptr},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Calls, EngineFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, BusyWithOneAttemptGivesUpWithoutHangingUp)
{
    modem.script().replies["ATD"] = {"BUSY"};
    start();
    EXPECT_EQ(finish(), ecFaxBusy);
    EXPECT_EQ(countStartingWith(modem.commands(), "ATD"), 1);
    EXPECT_FALSE(anyStartsWith(modem.commands(), "ATH")) << "no hang-up procedure on a busy line";
    EXPECT_FALSE(sawStatus(fpBusyWait));
    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitFail}));
}

TEST_F(EngineTest, BusyWithThreeAttemptsRedialsTwiceAfterTheWait)
{
    modem.script().replies["ATD"] = {"BUSY", "NO ANSWER", "BUSY"};
    fax.DialAttempts = 3;
    start();
    EXPECT_EQ(fax.DialAttempt(), 1u) << "before the first redial";
    EXPECT_EQ(finish(), ecFaxBusy);
    EXPECT_EQ(countStartingWith(modem.commands(), "ATD"), 3);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), fpBusyWait), 2);
    EXPECT_GE(took, 2 * 900ms) << "two redial waits of a second";
}

TEST_F(EngineTest, CancelDuringPageDataHangsUp)
{
    // More page data than the line's buffers hold, so that the engine is
    // still in the page when the modem holds it back with XOFF.
    writeFax(faxPath, 1, 6000);
    modem.script().holdAfterPageBytes = 1000;
    start();
    ASSERT_TRUE(executor.runUntil([&] { return modem.pageBytes() >= 1000; }, 30s));
    executor.runUntil([] { return false; }, 300ms);
    fax.AbortTransmit();
    EXPECT_EQ(finish(10s), ecCancelRequested);
    EXPECT_TRUE(sawStatus(fpCancel));
    EXPECT_TRUE(modem.waitForCommand("ATH0", 2s)) << "the hang-up procedure; got "
                                                  << ::testing::PrintToString(modem.commands()) << " and "
                                                  << ::testing::PrintToString(modem.strayText());
    EXPECT_EQ(modem.dataBlocks().size(), 2u) << "the page data was ended";
    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitFail}));
    EXPECT_EQ(lasts, 1);
}

TEST_F(EngineTest, ANewRunStartsFromTheFinishHandler)
{
    std::vector<int> codes;
    fax.OnFaxFinish = [&](SendFax& f, int code) {
        codes.push_back(code);
        if (codes.size() == 1)
            f.BeginTransmit();
    };
    start();
    EXPECT_TRUE(executor.runUntil([&] { return codes.size() == 2; }, 60s));
    EXPECT_EQ(codes, (std::vector<int>{ecOK, ecOK}));
    EXPECT_EQ(countStartingWith(modem.commands(), "ATD"), 2);
    EXPECT_EQ(countStartingWith(modem.commands(), "ATE0"), 2) << "each run initialises the modem";
}

TEST_F(EngineTest, PortProblemsRaiseBeforeAnythingIsSent)
{
    EXPECT_THROW(
        {
            try {
                fax.BeginTransmit();
            } catch (const FaxError& e) {
                EXPECT_EQ(e.code(), ecPortNotAssigned);
                throw;
            }
        },
        FaxError);
    modem.start();
    port.SetComDevice(modem.path());
    fax.SetComPort(&port);
    port.SetOutSize(4096);
    try {
        fax.BeginTransmit();
        FAIL();
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecOutputBufferTooSmall);
    }
    port.SetOutSize(8192);
    port.SetAutoOpen(false);
    try {
        fax.BeginTransmit();
        FAIL();
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecNotOpen);
    }
    executor.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(modem.commands().empty());
}

TEST_F(EngineTest, TheHeaderLineIsWrittenInTheFaxFontWithItsMacros)
{
    const nimbra::FixedClock clock({2026, 12, 14, 9, 5, 7});
    const nimbra::ScopedClock scoped(clock);
    {
        // A page of blank lines, so that every row of the header shows.
        NfxWriter writer;
        writer.create(faxPath);
        writer.beginPage(pfLengthWords);
        MhLineCoder coder(1728);
        for (int i = 0; i < 5; ++i) {
            const auto blank = coder.codeBlankLine();
            writer.writeLine(blank.data(), blank.size());
        }
        writer.endPage();
        writer.close();
    }
    // A token runs from "$" to the next blank and is replaced whole.
    fax.HeaderLine = "$D $T $I p.$P of $N/x $$ $Q end";
    start();
    ASSERT_EQ(finish(), ecOK);

    const auto data = modem.dataBlocks();
    ASSERT_EQ(data.size(), 2u);
    std::vector<std::vector<std::uint8_t>> rows;
    MhDecoder decoder([&](const std::uint8_t* line, int width) { rows.emplace_back(line, line + width / 8); });
    decoder.feed(data[1].bytes.data(), data[1].bytes.size());
    EXPECT_EQ(decoder.badCodes(), 0);
    const auto header = FaxFont::builtIn().renderLine("14.12.2026 9:05:07 NIMBRA7 p.1 of 1 $  end", FontType::ffStandard,
                                                      false, 1728);
    ASSERT_EQ(header.size(), 16u) << "the standard font at standard resolution";
    ASSERT_EQ(rows.size(), 8 + header.size() + 5);
    for (std::size_t r = 0; r < header.size(); ++r)
        EXPECT_EQ(rows[8 + r], header[r]) << "header row " << r;
    EXPECT_TRUE(std::any_of(header.begin(), header.end(),
                            [](const auto& row) { return std::any_of(row.begin(), row.end(), [](auto b) { return b; }); }));
}

TEST_F(EngineTest, AListOfFilesGoesOutAsOneFaxAndItsTemporaryFileGoes)
{
    namespace fs = std::filesystem;
    const std::string second = folder() + "/second.nfx";
    writeFax(second, 2, 10);
    fax.FaxFileList = {faxPath, second};
    auto temporaries = [] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            count += entry.path().filename().string().starts_with("~NF");
        return count;
    };
    const int before = temporaries();
    start();
    EXPECT_EQ(temporaries(), before + 1);
    ASSERT_EQ(finish(), ecOK);
    EXPECT_EQ(temporaries(), before) << "the merged file is gone after the finish";
    EXPECT_EQ(modem.dataBlocks().size(), 4u) << "TCF and three pages";
    EXPECT_EQ(framesWith(0x4F).size(), 2u);
    EXPECT_EQ(framesWith(0x2F).size(), 1u);
    EXPECT_EQ(countStartingWith(modem.commands(), "ATD"), 1);
}

TEST_F(EngineTest, AMissingFileOfAListEndsTheRunWithItsFileError)
{
    fax.FaxFileList = {faxPath, folder() + "/not-there.nfx"};
    start();
    EXPECT_EQ(finish(), ecFileNotFound);
    EXPECT_FALSE(anyStartsWith(modem.commands(), "ATD"));
}

TEST_F(EngineTest, OnFaxNextSuppliesTheFaxesOfARun)
{
    // The name without extension gets FaxFileExt; the engine's upper-cased
    // name still finds the file.
    const std::string withoutExtension = faxPath.substr(0, faxPath.size() - 4);
    std::vector<std::string> numbers{"111", "222"};
    fax.OnFaxNext = [&](SendFax&, std::string& phone, std::string& file, std::string& cover) {
        EXPECT_TRUE(phone.empty() && file.empty() && cover.empty());
        if (numbers.empty())
            return;
        phone = numbers.front();
        numbers.erase(numbers.begin());
        file = withoutExtension;
    };
    start();
    EXPECT_EQ(finish(60s), ecOK);
    EXPECT_TRUE(anyStartsWith(modem.commands(), "ATDT111"));
    EXPECT_TRUE(anyStartsWith(modem.commands(), "ATDT222"));
    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk, lfaxTransmitStart, lfaxTransmitOk}));
    EXPECT_EQ(fax.PhoneNumber, "");
}

TEST_F(EngineTest, ABadFileInAListToMergeIsRaisedAndNothingIsSent)
{
    const std::string text = folder() + "/notes.txt";
    std::ofstream(text) << "not a fax at all, but long enough to have a header of sixty-four bytes........";
    fax.FaxFileList = {faxPath, text};
    modem.start();
    port.SetComDevice(modem.path());
    fax.SetComPort(&port);
    try {
        fax.BeginTransmit();
        FAIL() << "no exception";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecFaxBadFormat);
    }
    executor.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(modem.commands().empty());
}

// A pool of modems: several sends, each on its own port, all at once from
// one owner; every one goes through, and each modem sees only its own call.
TEST(EnginePool, SendsOnSeveralPortsAtOnceAllGoThrough)
{
    constexpr int kPorts = 3;
    const std::string faxPath = folder() + "/Pool.$$$";
    writeFax(faxPath, 1, 20);
    PlainExecutor executor;
    std::vector<std::unique_ptr<ScriptedModem>> modems;
    std::vector<std::unique_ptr<ComPort>> ports;
    std::vector<std::unique_ptr<SendFax>> faxes;
    std::vector<int> codes(kPorts, 1);
    int finishes = 0;
    for (int i = 0; i < kPorts; ++i) {
        modems.push_back(std::make_unique<ScriptedModem>());
        modems.back()->start();
        ports.push_back(std::make_unique<ComPort>());
        ports.back()->SetComDevice(modems.back()->path());
        faxes.push_back(std::make_unique<SendFax>(executor));
        SendFax& fax = *faxes.back();
        fax.FaxClass = fcClass1;
        fax.SetComPort(ports.back().get());
        fax.SetFaxFile(faxPath);
        fax.PhoneNumber = "555000" + std::to_string(i);
        fax.DialAttempts = 1;
        fax.OnFaxFinish = [&, i](SendFax&, int code) {
            codes[i] = code;
            ++finishes;
        };
    }
    for (auto& fax : faxes)
        fax->BeginTransmit();
    EXPECT_TRUE(executor.runUntil([&] { return finishes == kPorts; }, 60s));
    for (int i = 0; i < kPorts; ++i) {
        EXPECT_EQ(codes[i], ecOK) << "port " << i;
        EXPECT_EQ(countStartingWith(modems[i]->commands(), "ATD"), 1) << "port " << i;
        EXPECT_TRUE(anyStartsWith(modems[i]->commands(), "ATDT555000" + std::to_string(i))) << "port " << i;
    }
}

// Only one engine at a time asks its owner for the next fax. An engine whose
// first turn comes while another one asks waits for the next tick and then
// sends all the same.
TEST(EnginePool, AnEngineStartedWhileAnotherAsksForItsFaxStillSends)
{
    const std::string faxPath = folder() + "/Asking.$$$";
    writeFax(faxPath, 1, 20);
    PlainExecutor executor;
    ScriptedModem modemA, modemB;
    modemA.start();
    modemB.start();
    ComPort portA, portB;
    portA.SetComDevice(modemA.path());
    portB.SetComDevice(modemB.path());
    SendFax a(executor), b(executor);
    int finishes = 0;
    std::vector<int> codes;
    for (auto [fax, port] : {std::pair{&a, &portA}, std::pair{&b, &portB}}) {
        fax->FaxClass = fcClass1;
        fax->SetComPort(port);
        fax->SetFaxFile(faxPath);
        fax->DialAttempts = 1;
        fax->OnFaxFinish = [&](SendFax&, int code) {
            codes.push_back(code);
            ++finishes;
        };
    }
    b.PhoneNumber = "5550002";
    int asked = 0;
    // A's owner starts B while A waits for its answer, and answers only after
    // B's first turn has come and gone.
    a.OnFaxNext = [&](SendFax&, std::string& phone, std::string& file, std::string&) {
        if (++asked > 1)
            return; // one fax
        b.BeginTransmit();
        std::this_thread::sleep_for(400ms);
        phone = "5550001";
        file = faxPath;
    };
    a.BeginTransmit();
    EXPECT_TRUE(executor.runUntil([&] { return finishes == 2; }, 30s));
    EXPECT_EQ(codes, (std::vector<int>{ecOK, ecOK}));
    EXPECT_EQ(countStartingWith(modemA.commands(), "ATDT5550001"), 1);
    EXPECT_EQ(countStartingWith(modemB.commands(), "ATDT5550002"), 1);
}

// The owner may close a port while its call runs, which frees the port's
// dispatcher. The send component that goes away afterwards must touch neither
// the freed dispatcher nor the next port's, which often takes its place (the
// same memory and the same slot of the open ports): that one's call goes on.
TEST(EngineLifetime, ASendOutlivingItsClosedPortLeavesTheNextPortAlone)
{
    const std::string faxPath = folder() + "/Lifetime.$$$";
    writeFax(faxPath, 1, 20);
    PlainExecutor executor;
    ScriptedModem closedModem, nextModem;
    closedModem.start();
    nextModem.start();
    int finishes = 0;
    int nextCode = 1;
    const auto prepare = [&](SendFax& fax, ComPort& port, const char* phone) {
        fax.FaxClass = fcClass1;
        fax.SetComPort(&port);
        fax.SetFaxFile(faxPath);
        fax.PhoneNumber = phone;
        fax.DialAttempts = 1;
    };

    ComPort closedPort;
    closedPort.SetComDevice(closedModem.path());
    auto leaving = std::make_unique<SendFax>(executor);
    prepare(*leaving, closedPort, "5550001");
    leaving->OnFaxFinish = [&](SendFax&, int) { ++finishes; };
    leaving->BeginTransmit();
    ASSERT_TRUE(executor.runUntil([&] { return anyStartsWith(closedModem.commands(), "ATD"); }, 10s));
    closedPort.SetOpen(false);
    EXPECT_EQ(leaving->Values().outputPending, 0u); // asks no freed dispatcher

    ComPort nextPort;
    nextPort.SetComDevice(nextModem.path());
    SendFax next(executor);
    prepare(next, nextPort, "5550002");
    next.OnFaxFinish = [&](SendFax&, int code) {
        nextCode = code;
        ++finishes;
    };
    next.BeginTransmit();
    leaving.reset();

    EXPECT_TRUE(executor.runUntil([&] { return finishes > 0; }, 30s));
    EXPECT_EQ(finishes, 1) << "only the call that still has its port finishes";
    EXPECT_EQ(nextCode, ecOK);
    EXPECT_EQ(countStartingWith(nextModem.commands(), "ATDT5550002"), 1);
}
