// Faxes sent by the real `nimbra-tool fax-send` over a SIP line to the
// loopback gateway `sipgateway`, whose SpanDSP fax machine writes what it
// receives: by T.38 (the gateway's re-INVITE or ours) and by G.711 (the
// gateway refuses T.38 with 488), pixel for pixel; calls that do not come
// about end with their own outcome, in the tool's output and in the fax
// history; and 20 calls losing 5 % of their UDPTL datagrams either way.
#include "faxconv/fax_converter.h"
#include "faxsend/com_port.h"
#include "faxsend/plain_executor.h"
#include "faxsend/send_fax.h"
#include "sipline/sip_line.h"

#include "common/fax_codes.h"

#include "peers/child_process.h"
#include "peers/received_fax.h"
#include "peers/sent_page_check.h"
#include "peers/test_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace nimbra::fax;
using nimbra::peers::ChildProcess;
using nimbra::peers::convertPicture;
using nimbra::peers::differencesFromSent;
using nimbra::peers::field;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class SipLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("nimbra-sipline-" + std::to_string(::getpid()) + "-"
                                                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        nfx = (dir / "Fax.$$$").string();
        convertPicture(nfx, 160);
    }
    void TearDown() override
    {
        if (!getenv("NIMBRA_KEEP"))
            fs::remove_all(dir);
    }

    // Starts the gateway; its port.
    std::string startGateway(std::vector<std::string> extra, int calls = 1)
    {
        std::vector<std::string> argv{SIPGATEWAY, "--port", "0", "--tiff-dir", dir.string(), "--calls",
                                      std::to_string(calls), "--lifetime", "240"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        gateway = std::make_unique<ChildProcess>(argv, (dir / "gateway.out").string());
        EXPECT_TRUE(gateway->waitForOutput("ready", 10s));
        std::istringstream ready(gateway->output());
        std::string word, port;
        ready >> word >> port;
        return port;
    }

    std::unique_ptr<ChildProcess> startSend(const std::string& port, std::vector<std::string> extra = {},
                                            const std::string& name = "tool")
    {
        std::vector<std::string> argv{NIMBRA_TOOL, "fax-send", "--device", "sip:127.0.0.1:" + port,
                                      "--sip-local-port", "0", "--number", "5551234", "--station", "Nimbra",
                                      "--history", (dir / "NMFaxLog.txt").string(), nfx};
        argv.insert(argv.end() - 1, extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(argv, (dir / (name + ".out")).string());
    }

    int send(const std::string& port, std::vector<std::string> extra = {})
    {
        auto tool = startSend(port, std::move(extra));
        const int status = tool->wait(120s);
        toolOutput = tool->output();
        return status;
    }

    std::string history() const
    {
        std::ifstream in(dir / "NMFaxLog.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
    std::string nfx;
    std::unique_ptr<ChildProcess> gateway;
    std::string toolOutput;
};

} // namespace

TEST_F(SipLineTest, OnePageArrivesIntactByT38AndByG711)
{
    struct Case {
        const char* name;
        std::vector<std::string> gateway;
        const char* media;
        const char* signalling; // a step the tool must have logged
    } cases[] = {
        {"the gateway's re-INVITE to T.38", {"--answer", "t38"}, "t38", "re-INVITE from the far end: T.38"},
        {"our own re-INVITE after 5 s of G.711", {"--answer", "t38-wait"}, "t38", "re-INVITE: 200 OK"},
        {"G.711 after the gateway's 488", {"--answer", "audio", "--codec", "pcma"}, "audio",
         "re-INVITE: 488 Not Acceptable Here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = startGateway(c.gateway);
        EXPECT_EQ(send(port), 0) << toolOutput << gateway->output();
        EXPECT_NE(toolOutput.find("finished: 0 OK"), std::string::npos) << toolOutput;
        EXPECT_NE(toolOutput.find(c.signalling), std::string::npos) << toolOutput;
        EXPECT_NE(toolOutput.find("status 4841 Got called-station ID \"SIPGATEWAY\""), std::string::npos);
        ASSERT_EQ(gateway->wait(30s), 0);
        const std::string summary = gateway->output();
        EXPECT_EQ(field(summary, "media"), c.media) << summary;
        EXPECT_EQ(field(summary, "code"), "0") << summary;
        EXPECT_EQ(differencesFromSent(nfx, field(summary, "file")), "") << summary;
        EXPECT_NE(history().find("finished OK"), std::string::npos) << history();
    }
}

// Calls that do not come about: the tool's finish code and exit status, and
// the failure in the fax history with the code's text.
TEST_F(SipLineTest, CallsThatDoNotComeAboutEndWithTheirOutcome)
{
    struct Case {
        const char* name;
        std::vector<std::string> gateway;
        std::vector<std::string> tool;
        int code;
        const char* gatewaySaw;
    } cases[] = {
        {"486 busy", {"--answer", "busy"}, {}, ecFaxBusy, "result=busy"},
        {"480 no answer", {"--reject", "480"}, {}, ecFaxNoAnswer, "result=480"},
        {"ringing through the dial wait", {"--answer", "ring"}, {"--dial-wait", "6"}, ecFaxNoAnswer,
         "result=cancelled"},
        {"404 no such number", {"--reject", "404"}, {}, ecLineNoSuchNumber, "result=404"},
        {"a wrong password", {"--auth", "fax:secret"}, {"--sip-user", "fax", "--sip-password", "wrong"},
         ecLineAuthFailed, ""},
        {"no password to give", {"--auth", "fax:secret"}, {}, ecLineAuthFailed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "NMFaxLog.txt");
        const std::string port = startGateway(c.gateway);
        EXPECT_EQ(send(port, c.tool), 1) << toolOutput;
        const std::string finished = "finished: " + std::to_string(c.code) + " " + ErrorText(c.code);
        EXPECT_NE(toolOutput.find(finished), std::string::npos) << toolOutput;
        EXPECT_NE(history().find("Transmit failed at "), std::string::npos) << history();
        EXPECT_NE(history().find("  (" + ErrorText(c.code) + ")\r\n"), std::string::npos) << history();
        if (*c.gatewaySaw) {
            EXPECT_TRUE(gateway->waitForOutput(c.gatewaySaw, 10s)) << gateway->output();
        }
        gateway.reset();
    }
}

TEST_F(SipLineTest, DigestAuthenticationLetsTheFaxThrough)
{
    const std::string port = startGateway({"--auth", "fax:secret"});
    EXPECT_EQ(send(port, {"--sip-user", "fax", "--sip-password", "secret"}), 0) << toolOutput;
    EXPECT_NE(toolOutput.find("answering the challenge of realm \"sipgateway\""), std::string::npos) << toolOutput;
    ASSERT_EQ(gateway->wait(30s), 0);
    EXPECT_EQ(differencesFromSent(nfx, field(gateway->output(), "file")), "") << gateway->output();
}

// 20 calls, ten at a time, each losing 5 % of its UDPTL datagrams either
// way: the redundancy carries at least 19 faxes through pixel for pixel.
TEST_F(SipLineTest, TwentyCallsWithFivePercentLoss)
{
    constexpr int kCalls = 20, kAtOnce = 10;
    const std::string port = startGateway({"--drop", "5", "--seed", "7"}, kCalls);
    int sentOk = 0;
    for (int round = 0; round < kCalls / kAtOnce; ++round) {
        std::vector<std::unique_ptr<ChildProcess>> tools;
        for (int i = 0; i < kAtOnce; ++i)
            tools.push_back(startSend(port, {}, "tool-" + std::to_string(round * kAtOnce + i)));
        for (auto& tool : tools)
            sentOk += tool->wait(120s) == 0;
    }
    ASSERT_EQ(gateway->wait(30s), 0);
    std::istringstream lines(gateway->output());
    std::string line;
    int intact = 0, dropped = 0;
    while (std::getline(lines, line)) {
        if (!line.starts_with("call "))
            continue;
        dropped += std::atoi(field(line, "dropped").c_str());
        const std::string difference = differencesFromSent(nfx, field(line, "file"));
        intact += field(line, "code") == "0" && difference.empty();
        if (!difference.empty())
            ADD_FAILURE() << "not intact (one may be): " << line << ": " << difference;
    }
    EXPECT_GE(intact, kCalls - 1) << gateway->output();
    EXPECT_GE(sentOk, kCalls - 1);
    EXPECT_GT(dropped, 0) << "datagrams were lost";
}

// Two SIP lines of one program share its SIP port and send at once, each
// through its own port and send component, as a day's lines do.
TEST_F(SipLineTest, TwoLinesOfOneProgramSendAtOnce)
{
    const std::string port = startGateway({"--answer", "t38"}, 2);
    nimbra::sip::SipSettings settings;
    settings.LocalPort = 0;
    PlainExecutor executor;
    struct Line {
        std::unique_ptr<nimbra::sip::SipLine> sip;
        ComPort port;
        std::unique_ptr<SendFax> fax;
        std::optional<int> finished;
    };
    std::vector<std::unique_ptr<Line>> lines;
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_unique<Line>();
        line->sip = std::make_unique<nimbra::sip::SipLine>("sip:127.0.0.1:" + port, settings);
        line->port.SetPromptForPort(false);
        line->port.SetComDevice(line->sip->devicePath());
        line->fax = std::make_unique<SendFax>(executor);
        line->fax->SetComPort(&line->port);
        line->fax->FaxClass = fcClass1;
        line->fax->PhoneNumber = "555000" + std::to_string(i);
        line->fax->SetFaxFile(nfx);
        line->fax->DialAttempts = 1;
        line->fax->OnFaxFinish = [raw = line.get()](SendFax&, int code) { raw->finished = code; };
        lines.push_back(std::move(line));
    }
    EXPECT_NE(lines[0]->sip->devicePath(), lines[1]->sip->devicePath());
    for (auto& line : lines)
        line->fax->BeginTransmit();
    executor.runUntil([&] { return lines[0]->finished && lines[1]->finished; }, 120s);
    for (auto& line : lines) {
        EXPECT_EQ(line->finished, 0);
        line->port.SetOpen(false);
    }
    ASSERT_EQ(gateway->wait(30s), 0);
    std::istringstream summary(gateway->output());
    std::string call;
    int intact = 0;
    while (std::getline(summary, call))
        intact += call.starts_with("call ") && differencesFromSent(nfx, field(call, "file")).empty();
    EXPECT_EQ(intact, 2) << gateway->output();
}
