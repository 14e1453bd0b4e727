// The engine with Class 2 and Class 2.0 modems (the scripted modem taught
// both): the set-up commands, the page-end codes and post-page handshake,
// page retries, the reports the modem makes, class detection, and the fax
// history those calls leave behind.
#include "engine_fixture.h"

#include "faxsend/class2_commands.h"
#include "faxsend/fax_log.h"

#include "common/clock.h"

#include <fstream>
#include <functional>
#include <iterator>

using namespace nimbra::fax;
using namespace nimbra::fax::fixture;

namespace {

std::vector<std::string> startingWith(const std::vector<std::string>& commands, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& c : commands)
        if (c.starts_with(prefix))
            found.push_back(c);
    return found;
}

std::string endings(const std::vector<ScriptedModem::DataBlock>& blocks)
{
    std::string codes;
    for (const auto& block : blocks)
        codes += block.ending == 0x03 ? 'E' : block.ending;
    return codes;
}

// One way through a call: the class, the pages' resolutions, and what the
// modem must have been told.
struct SendCase {
    const char* name;
    FaxClass faxClass;
    std::vector<bool> finePages;
    std::vector<std::string> setup;        // commands after the class command, before dialing
    std::vector<std::string> pageCommands; // AT+FET=, AT+FDIS=/AT+FIS= and AT+FDT after dialing, in order
    std::string endings;                   // page-end codes: 'E' DLE ETX, else the character after DLE
};

void PrintTo(const SendCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<std::string> kClass2Setup{"AT+FLID=\"NIMBRA7\"", "AT+FDIS=0,3,0,2,0,0,0,0"};
const std::vector<std::string> kClass20Setup{"AT+FLI=\"NIMBRA7\"", "AT+FLO=2", "AT+FNR=1,1,1,0",
                                             "AT+FIS=0,3,0,2,0,0,0,0"};

const SendCase kSends[] = {
    {"Class2OnePage", fcClass2, {false}, kClass2Setup, {"AT+FDT", "AT+FET=2"}, "E"},
    {"Class2TwoPages", fcClass2, {false, false}, kClass2Setup, {"AT+FDT", "AT+FET=0", "AT+FDT", "AT+FET=2"}, "EE"},
    {"Class2NewResolution", fcClass2, {false, true}, kClass2Setup,
     {"AT+FDT", "AT+FET=1", "AT+FDIS=1", "AT+FDT", "AT+FET=2"}, "EE"},
    {"Class20OnePage", fcClass2_0, {false}, kClass20Setup, {"AT+FDT"}, "."},
    {"Class20TwoPages", fcClass2_0, {false, false}, kClass20Setup, {"AT+FDT", "AT+FDT"}, ",."},
    {"Class20NewResolution", fcClass2_0, {false, true}, kClass20Setup, {"AT+FDT", "AT+FIS=1", "AT+FDT"}, ";."},
};

class EngineClass2Send : public EngineTest, public ::testing::WithParamInterface<SendCase> {};

} // namespace

TEST_P(EngineClass2Send, TheModemIsToldEachStepAndGetsEveryPage)
{
    const SendCase& c = GetParam();
    writeFaxPages(faxPath, c.finePages, 20);
    fax.FaxClass = c.faxClass;
    start();
    ASSERT_EQ(finish(), ecOK) << ::testing::PrintToString(modem.commands());

    const auto commands = modem.commands();
    const std::string classCommand = c.faxClass == fcClass2 ? "AT+FCLASS=2" : "AT+FCLASS=2.0";
    const auto at = std::find(commands.begin(), commands.end(), classCommand);
    ASSERT_NE(at, commands.end());
    const auto dial = std::find_if(commands.begin(), commands.end(), [](const auto& s) { return s.starts_with("ATD"); });
    ASSERT_NE(dial, commands.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, dial), c.setup);
    EXPECT_EQ(*dial, "ATDT5551234");
    std::vector<std::string> afterDial;
    for (auto it = dial + 1; it != commands.end(); ++it)
        if (it->starts_with("AT+FET") || it->starts_with("AT+FDIS") || it->starts_with("AT+FIS") || *it == "AT+FDT")
            afterDial.push_back(*it);
    EXPECT_EQ(afterDial, c.pageCommands);
    EXPECT_FALSE(anyStartsWith(commands, "AT+FTM")) << "no Class 1 commands";

    const auto data = modem.dataBlocks();
    EXPECT_EQ(endings(data), c.endings);
    // 9600 bit/s and 20 ms (at either resolution): lines of at least 24 bytes.
    for (std::size_t page = 0; page < data.size(); ++page)
        EXPECT_TRUE(endsWith(data[page].bytes, pageTail(20, 24))) << "page " << page + 1;

    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk}));
    for (const int code : {fpInitModem, fpDialing, fpSendPage, fpSendPageStatus, fpPageOK, fpFinished})
        EXPECT_TRUE(sawStatus(code)) << code;
    const EngineSnapshot values = fax.Values();
    EXPECT_EQ(values.remoteId, "SCRIPTED");
    EXPECT_EQ(values.faxClass, c.faxClass);
    EXPECT_EQ(values.hangupCode, 0);
    EXPECT_EQ(values.lineRate, 9600u);
    EXPECT_TRUE(fax.ConnectTime().has_value());
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineClass2Send, ::testing::ValuesIn(kSends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, Class2At14400AsksForRateCode5AndRunsAtIt)
{
    fax.FaxClass = fcClass2;
    fax.DesiredBPS = 14400;
    fax.DesiredECM = true;
    start();
    ASSERT_EQ(finish(), ecOK);
    EXPECT_EQ(startingWith(modem.commands(), "AT+FDIS="), (std::vector<std::string>{"AT+FDIS=0,5,0,2,0,1,0,0"}));
    // The session report: 14400 bit/s, error correction on; 20 ms at 14400
    // bit/s is 36 bytes a line.
    EXPECT_EQ(fax.Values().lineRate, 14400u);
    EXPECT_TRUE(fax.Values().errorCorrection);
    const auto data = modem.dataBlocks();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(endsWith(data[0].bytes, pageTail(20, 36)));
}

// A refused page goes again; a third refusal in one fax ends it.
struct RetryCase {
    const char* name;
    FaxClass faxClass;
    int pages;
    std::deque<std::string> statuses;
    int code;
    int pagesSent;
};

void PrintTo(const RetryCase& c, std::ostream* out)
{
    *out << c.name;
}

class EngineClass2Retry : public EngineTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(EngineClass2Retry, RefusedPagesGoAgainTwiceAtMost)
{
    const RetryCase& c = GetParam();
    writeFax(faxPath, c.pages, 20, false, 1); // pages of their own lengths
    fax.FaxClass = c.faxClass;
    modem.script().pageStatuses = c.statuses;
    start();
    EXPECT_EQ(finish(), c.code);
    const auto commands = modem.commands();
    const auto data = modem.dataBlocks();
    ASSERT_EQ(static_cast<int>(data.size()), c.pagesSent);
    EXPECT_EQ(data[1].bytes, data[0].bytes) << "the refused page is sent again whole";
    if (c.pages > 1)
        EXPECT_NE(data[2].bytes, data[0].bytes) << "the accepted page is followed by the next";
    EXPECT_TRUE(sawStatus(fpPageError));
    EXPECT_EQ(countStartingWith(commands, "AT+FPS?"), c.faxClass == fcClass2_0 ? c.pagesSent - (c.code == ecOK) : 0);
    if (c.code == ecFaxSessionError) {
        EXPECT_TRUE(anyStartsWith(commands, "AT+FKS")) << "the modem is told to end the call";
        EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitFail}));
    } else {
        EXPECT_FALSE(anyStartsWith(commands, "AT+FKS"));
    }
}

const RetryCase kRetries[] = {
    {"Class2OnceRefused", fcClass2, 1, {"2", "1"}, ecOK, 2},
    {"Class2ThreeTimesRefused", fcClass2, 1, {"2", "2", "2"}, ecFaxSessionError, 3},
    {"Class2RetriesCountAcrossPages", fcClass2, 2, {"2", "1", "2", "2"}, ecFaxSessionError, 4},
    {"Class20OnceRefused", fcClass2_0, 1, {"2", "1"}, ecOK, 2},
    {"Class20ThreeTimesRefused", fcClass2_0, 1, {"2", "2", "2"}, ecFaxSessionError, 3},
};

INSTANTIATE_TEST_SUITE_P(Calls, EngineClass2Retry, ::testing::ValuesIn(kRetries),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct Class2FailureCase {
    const char* name;
    FaxClass faxClass;
    std::function<void(ScriptedModem::Script&, const std::string& faxPath)> arrange;
    int code;
    bool dials;
    int hangupCode = 0;
};

void PrintTo(const Class2FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class EngineClass2Failure : public EngineTest, public ::testing::WithParamInterface<Class2FailureCase> {};

const Class2FailureCase kClass2Failures[] = {
    {"ParametersRefused", fcClass2, [](auto& s, auto&) { s.replies["AT+FDIS="] = {"ERROR"}; }, ecFaxBadModemResult,
     false},
    {"IdentifierNotAccepted", fcClass2_0, [](auto& s, auto&) { s.replies["AT+FLI="] = {"+FLI: 20"}; },
     ecFaxInitError, false},
    {"Busy", fcClass2, [](auto& s, auto&) { s.replies["ATD"] = {"BUSY"}; }, ecFaxBusy, true},
    {"Voice", fcClass2_0, [](auto& s, auto&) { s.replies["ATD"] = {"VOICE"}; }, ecFaxVoiceCall, true},
    {"HangUpReportInsteadOfConnect", fcClass2, [](auto& s, auto&) { s.replies["ATD"] = {"+FHNG:11"}; },
     ecFaxBadModemResult, true, 11},
    {"HangUpReportAfterAtFdt", fcClass2_0, [](auto& s, auto&) { s.replies["AT+FDT"] = {"+FHS:A3"}; },
     ecFaxBadModemResult, true, 103},
    {"FinePageForAReceiverWithoutFine", fcClass2,
     [](auto& s, auto& path) {
         writeFaxPages(path, {true}, 20);
         s.remoteCapabilities = "0,3,0,2,0,0,0,5";
     },
     ecFaxIncompatible, true},
    {"PageStatusAsksForTheOperator", fcClass2, [](auto& s, auto&) { s.pageStatuses = {"4"}; }, ecCancelRequested,
     true},
    {"UnknownPageStatus", fcClass2, [](auto& s, auto&) { s.pageStatuses = {"7"}; }, ecFaxPageError, true},
};

} // namespace

TEST_P(EngineClass2Failure, EndsWithItsCode)
{
    const Class2FailureCase& c = GetParam();
    fax.FaxClass = c.faxClass;
    c.arrange(modem.script(), faxPath);
    start();
    EXPECT_EQ(finish(), c.code);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(anyStartsWith(modem.commands(), "ATD"), c.dials);
    EXPECT_EQ(fax.Values().hangupCode, c.hangupCode);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), c.code);
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineClass2Failure, ::testing::ValuesIn(kClass2Failures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, Class2RemoteIdentifierInQuotesIsTheNumberAlone)
{
    fax.FaxClass = fcClass2;
    modem.script().calledId = "  74951234567";
    start();
    ASSERT_EQ(finish(), ecOK);
    EXPECT_EQ(fax.Values().remoteId, "74951234567");
    EXPECT_TRUE(sawStatus(fpGotRemoteID));
}

// ---------------------------------------------------------- class detection

namespace {

struct DetectCase {
    const char* name;
    std::string classList;
    std::string classCommand; // sent before dialing; empty: none
    int code;
};

void PrintTo(const DetectCase& c, std::ostream* out)
{
    *out << c.name;
}

class EngineClassDetection : public EngineTest, public ::testing::WithParamInterface<DetectCase> {};

const DetectCase kDetections[] = {
    {"Class20WinsOverAll", "0,1,2,2.0", "AT+FCLASS=2.0", ecOK},
    {"Class2WinsOverClass1", "0,1,2", "AT+FCLASS=2", ecOK},
    {"Class20Alone", "+FCLASS: (0,2.0)", "AT+FCLASS=2.0", ecOK},
    {"Class1Point0", "(0,1,1.0)", "AT+FCLASS=1.0", ecOK},
    {"Class1", "0,1", "AT+FCLASS=1", ecOK},
    {"DataOnly", "0", "", ecFaxInitError},
};

} // namespace

TEST_P(EngineClassDetection, TheHighestClassTheModemNamesIsUsed)
{
    const DetectCase& c = GetParam();
    fax.FaxClass = fcDetect;
    modem.script().classList = c.classList;
    start();
    EXPECT_EQ(finish(), c.code);
    const auto commands = modem.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "ATE0Q0V1X4S0=0S2=43");
    EXPECT_EQ(commands[1], "AT+FCLASS=?");
    const auto dial = std::find_if(commands.begin(), commands.end(), [](const auto& s) { return s.starts_with("ATD"); });
    if (c.classCommand.empty()) {
        EXPECT_EQ(dial, commands.end());
        return;
    }
    ASSERT_NE(dial, commands.end());
    const auto classCommands = startingWith(std::vector<std::string>(commands.begin() + 2, dial), "AT+FCLASS=");
    ASSERT_FALSE(classCommands.empty());
    EXPECT_EQ(classCommands.back(), c.classCommand);
}

INSTANTIATE_TEST_SUITE_P(Modems, EngineClassDetection, ::testing::ValuesIn(kDetections),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- fax history

namespace {

class FaxLogThroughEngine : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        historyPath = folder() + "/NMFaxLog-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::filesystem::remove(historyPath);
        history.FaxHistoryName = historyPath;
        history.SetFax(&fax);
    }

    std::string historyText() const
    {
        std::ifstream in(historyPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const nimbra::FixedClock clock{{2026, 12, 14, 9, 5, 7}};
    const nimbra::ScopedClock scoped{clock};
    FaxLog history;
    std::string historyPath;
};

} // namespace

TEST_F(FaxLogThroughEngine, ASentFaxIsAStartLineASuccessLineAndAnEmptyLine)
{
    // As the program sends: "Fax" in the working folder, extension "$$$".
    struct WorkingFolder {
        std::filesystem::path previous = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(folder());
    fax.FaxFileList = {"Fax"};
    start();
    ASSERT_EQ(finish(), ecOK);
    // The scripted far end offers neither 2-D coding nor ECM.
    EXPECT_EQ(historyText(), "Transmit Fax to 5551234 started at 14.12.2026 9:05:07\r\n"
                             "Transmit to SCRIPTED finished OK at 14.12.2026 9:05:07 (0)\r\n"
                             "  (coding MH, ECM off)\r\n"
                             "\r\n");
    EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk})) << "OnFaxLog still follows";
}

TEST_F(FaxLogThroughEngine, AFailedClass1FaxAddsThreeLines)
{
    modem.script().replies["ATD"] = {"BUSY"};
    start();
    ASSERT_EQ(finish(), ecFaxBusy);
    EXPECT_EQ(historyText(), "Transmit " + faxPath + " to 5551234 started at 14.12.2026 9:05:07\r\n"
                             "Transmit failed at 14.12.2026 9:05:07\r\n"
                             "  (Called fax number was busy)\r\n"
                             "\r\n");
}

TEST_F(FaxLogThroughEngine, AFailedClass2FaxCarriesTheHangUpCode)
{
    fax.FaxClass = fcClass2;
    modem.script().replies["ATD"] = {"+FHNG:11"};
    start();
    ASSERT_EQ(finish(), ecFaxBadModemResult);
    EXPECT_EQ(historyText(), "Transmit " + faxPath + " to 5551234 started at 14.12.2026 9:05:07\r\n"
                             "Transmit failed at 14.12.2026 9:05:07\r\n"
                             "  (Bad response from modem) (11)\r\n"
                             "\r\n");
}

TEST_F(FaxLogThroughEngine, ADetectedClass2ModemSucceedsWithItsRemoteIdentifier)
{
    fax.FaxClass = fcDetect;
    modem.script().classList = "0,1,2";
    modem.script().calledId = "Kontora 7";
    start();
    ASSERT_EQ(finish(), ecOK);
    EXPECT_EQ(historyText(), "Transmit " + faxPath + " to 5551234 started at 14.12.2026 9:05:07\r\n"
                             "Transmit to Kontora 7 finished OK at 14.12.2026 9:05:07 (0)\r\n"
                             "\r\n");
}
