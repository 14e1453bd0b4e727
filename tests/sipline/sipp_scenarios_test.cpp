// The SIP line's signalling against SIPp, an independent SIP implementation
// playing the far end's part from the scenarios in tests/peers/sipp: the
// scenario fails unless the line's messages come as it expects them, and
// the tool ends with the outcome of each.
#include "common/fax_codes.h"

#include "peers/child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using namespace nimbra::fax;
using nimbra::peers::ChildProcess;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A UDP port on 127.0.0.1 that is free now.
std::string freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

} // namespace

TEST(SippScenarios, TheLineKeepsToTheScenarioAndEndsWithItsOutcome)
{
    struct Case {
        const char* scenario;
        std::vector<std::string> tool;
        int code;
    } cases[] = {
        {"busy.xml", {}, ecFaxBusy},
        {"no_answer.xml", {"--dial-wait", "4"}, ecFaxNoAnswer},
        {"auth.xml", {"--sip-user", "fax", "--sip-password", "secret"}, ecFaxBusy},
        {"auth.xml", {"--sip-user", "fax", "--sip-password", "wrong"}, ecLineAuthFailed},
        // Nothing but G.711 silence on the line: no fax answers.
        {"reinvite_488.xml", {"--dial-wait", "10"}, ecFaxNoAnswer},
        {"bye_mid_call.xml", {}, ecLineDropped},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / ("nimbra-sipp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // No page goes out: any fax file will do.
    const std::string nfx = NIMBRA_SOURCE_DIR "/tests/faxconv/corpus/picture.nfx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const std::string port = freePort();
        ChildProcess sipp({SIPP, "-sf", std::string(SIPP_SCENARIOS) + "/" + c.scenario, "-i", "127.0.0.1", "-mi",
                           "127.0.0.1", "-mp", freePort(), "-p", port, "-m", "1", "-timeout", "60", "-timeout_error",
                           "-nostdin"},
                          (dir / "sipp.out").string());
        std::this_thread::sleep_for(300ms);
        std::vector<std::string> argv{NIMBRA_TOOL, "fax-send", "--device", "sip:127.0.0.1:" + port,
                                      "--sip-local-port", "0", "--number", "5551234"};
        argv.insert(argv.end(), c.tool.begin(), c.tool.end());
        argv.push_back(nfx);
        ChildProcess tool(argv, (dir / "tool.out").string());
        EXPECT_EQ(tool.wait(60s), 1);
        const std::string finished = "finished: " + std::to_string(c.code) + " " + ErrorText(c.code);
        EXPECT_NE(tool.output().find(finished), std::string::npos) << tool.output();
        EXPECT_EQ(sipp.wait(30s), 0) << "the scenario failed";
    }
    if (!getenv("NIMBRA_KEEP"))
        fs::remove_all(dir);
}
