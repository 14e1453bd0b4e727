// Faxes made by the converter, sent by the real `nimbra-tool fax-send` through
// `faxline`, arrive at SpanDSP's T.30 receiver: the TIFF it writes holds the
// pages exactly as the NFX file codes them.
#include "line_fixture.h"

#include "peers/scripted_modem.h"

#include <tiffio.h>

#include <regex>

using namespace nimbra::fax;
using namespace nimbra::fax::linetest;

// The fax file's own MH lines, without error correction.
TEST_F(FaxLineTest, OnePageAt9600ArrivesIntact)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 240);
    auto line = startLine();
    EXPECT_EQ(send(nfx, "5551234", "9600", {"--coding", "mh", "--ecm", "off"}), 0) << toolOutput << line->output();
    EXPECT_NE(toolOutput.find("finished: 0 OK"), std::string::npos) << toolOutput;
    EXPECT_NE(toolOutput.find("status 4841 Got called-station ID \"FAXLINE\""), std::string::npos) << toolOutput;
    ASSERT_EQ(line->wait(30s), 0);
    const std::string summary = line->output();
    EXPECT_EQ(field(summary, "pages"), "1") << summary;
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "rate"), "9600") << summary;
    EXPECT_EQ(field(summary, "width"), "1728") << summary;
    EXPECT_EQ(field(summary, "resolution"), "standard") << summary;
    EXPECT_EQ(field(summary, "coding"), "MH") << summary;
    EXPECT_EQ(field(summary, "ecm"), "off") << summary;
    expectSameImage(nfx, field(summary, "file"));
}

// By default the most compact coding the far end takes: MMR with error
// correction, the page counter of PPS moving on with the page.
TEST_F(FaxLineTest, TwoPagesAt14400ArriveIntact)
{
    const std::string nfx = (dir / "letter.nfx").string();
    convertText(nfx, dir.string());
    auto line = startLine();
    EXPECT_EQ(send(nfx, "5551234", "14400"), 0) << toolOutput << line->output();
    ASSERT_EQ(line->wait(30s), 0);
    const std::string summary = line->output();
    EXPECT_EQ(field(summary, "pages"), "2") << summary;
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "rate"), "14400") << summary;
    EXPECT_EQ(field(summary, "coding"), "MMR") << summary;
    EXPECT_EQ(field(summary, "ecm"), "on") << summary;
    expectSameImage(nfx, field(summary, "file"));
}

// Far faster than real time: the program's pauses still fit the far end's
// timing (a quarter second from the end of a TCF or a post-page message to
// AT+FRH=3, within the one-second preamble of the answer), and the page data
// still keeps up with V.17.
TEST_F(FaxLineTest, TwoPagesArriveIntactAtEightTimesRealTime)
{
    const std::string nfx = (dir / "letter.nfx").string();
    convertText(nfx, dir.string());
    auto line = startLine({}, "8");
    EXPECT_EQ(send(nfx, "5551234", "14400"), 0) << toolOutput << line->output();
    ASSERT_EQ(line->wait(30s), 0);
    const std::string summary = line->output();
    EXPECT_EQ(field(summary, "pages"), "2") << summary;
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "rate"), "14400") << summary;
    expectSameImage(nfx, field(summary, "file"));
}

TEST_F(FaxLineTest, ABusyNumberFailsWithItsCode)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 40);
    auto line = startLine({"--busy", "5550000"});
    EXPECT_EQ(send(nfx, "5550000", "9600"), 1);
    EXPECT_NE(toolOutput.find("error -8064 Called fax number was busy"), std::string::npos) << toolOutput;
    EXPECT_NE(toolOutput.find("finished: -8064 Called fax number was busy"), std::string::npos) << toolOutput;
    ASSERT_EQ(line->wait(30s), 0);
    EXPECT_NE(line->output().find("result=busy"), std::string::npos) << line->output();
}

TEST_F(FaxLineTest, BadArgumentsAreRefused)
{
    struct Case { std::vector<std::string> args; } cases[] = {
        {{"fax-send", "--number", "1", "x.nfx"}},                               // no modem
        {{"fax-send", "--device", "/dev/null", "--com", "1", "--number", "1", "x.nfx"}}, // two modems
        {{"fax-send", "--device", "/dev/null", "x.nfx"}},                        // no number
        {{"fax-send", "--device", "/dev/null", "--number", "1", "--rate", "9601", "x.nfx"}},
        {{"fax-send", "--device", "/dev/null", "--number", "1", "--class", "3", "x.nfx"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{NIMBRA_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess tool(argv, (dir / "usage.out").string());
        EXPECT_EQ(tool.wait(10s), 2) << c.args[1] << " " << c.args[2];
    }
    ChildProcess missing({NIMBRA_TOOL, "fax-send", "--device", (dir / "nothing").string(), "--number", "1", "x.nfx"},
                         (dir / "missing.out").string());
    EXPECT_EQ(missing.wait(10s), 1);
}

// The tool with a Class 2.0 modem (the scripted one: SpanDSP's line speaks
// Class 1 only), writing the fax history as the program does.
TEST_F(FaxLineTest, TheToolSendsThroughAClass20ModemAndWritesTheHistory)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 40);
    nimbra::peers::ScriptedModem modem;
    modem.script().classList = "0,1,2,2.0";
    modem.start();
    const std::string history = (dir / "NMFaxLog.txt").string();
    ChildProcess tool({NIMBRA_TOOL, "fax-send", "--device", modem.path(), "--number", "5551234", "--class", "detect",
                       "--history", history, nfx},
                      (dir / "tool.out").string());
    EXPECT_EQ(tool.wait(60s), 0) << tool.output();
    EXPECT_NE(tool.output().find("Class 2.0, hang-up code 0"), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("finished: 0 OK"), std::string::npos) << tool.output();
    const auto commands = modem.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+FCLASS=2.0"), commands.end());
    ASSERT_EQ(modem.dataBlocks().size(), 1u);
    EXPECT_EQ(modem.dataBlocks()[0].ending, '.');

    std::ifstream in(history, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Three lines: start, success, empty (the times are the machine's).
    EXPECT_TRUE(text.starts_with("Transmit " + nfx + " to 5551234 started at ")) << text;
    EXPECT_NE(text.find("\r\nTransmit to SCRIPTED finished OK at "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" (0)\r\n\r\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}
