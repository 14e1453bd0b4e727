// `nimbra-tool fax-send` holds the modem's lock file for the whole call, so
// another sender is refused with the tool's process id, and a signal that
// stops the tool still hangs up and removes the lock.
#include "faxconv/fax_converter.h"
#include "faxsend/com_port.h"
#include "faxsend/port_lock.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"
#include "peers/child_process.h"
#include "peers/scripted_modem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace nimbra::fax;
using nimbra::peers::ChildProcess;
using nimbra::peers::ScriptedModem;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    return fs::exists(path);
}

} // namespace

TEST(FaxSendTool, HoldsTheLockForTheCallAndReleasesItWhenStoppedByASignal)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("nimbra-tool-signal-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "locks");
    const std::string fax = (dir / "page.nfx").string();
    {
        std::ofstream(dir / "page.txt") << "Weather for the fourteenth\n";
        FaxConverter converter;
        converter.setInputDocumentType(InputDocumentType::idText);
        converter.setDocumentFile((dir / "page.txt").string());
        converter.setOutFileName(fax);
        converter.convertDocument();
    }
    ::setenv("NIMBRA_LOCK_DIR", (dir / "locks").c_str(), 1);

    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        // The modem dials and nobody answers: the tool waits for the call.
        ScriptedModem modem;
        modem.script().replies["ATD"] = {""};
        modem.start();
        const fs::path lockFile = dir / "locks" / PortLock::fileName(modem.path());
        ChildProcess tool({NIMBRA_TOOL, "fax-send", "--device", modem.path(), "--number", "5551234", fax},
                          (dir / "tool.out").string());
        ASSERT_TRUE(waitForFile(lockFile, 20s));
        ASSERT_TRUE(tool.waitForOutput("status 4802", 20s)) << tool.output(); // dialling

        ComPort other;
        other.SetComDevice(modem.path());
        other.SetLockFolder(dir / "locks");
        try {
            other.SetOpen(true);
            ADD_FAILURE() << "a second sender opened the tool's line";
        } catch (const FaxError& e) {
            EXPECT_EQ(e.code(), ecAlreadyOpen);
            const std::string holder = std::to_string(std::atoi(readFile(lockFile).c_str()));
            EXPECT_NE(std::string(e.what()).find("занят процессом " + holder), std::string::npos) << e.what();
        }

        tool.signal(number);
        EXPECT_EQ(tool.wait(20s), 128 + number) << tool.output();
        EXPECT_FALSE(fs::exists(lockFile));
        EXPECT_NE(tool.output().find(number == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT"),
                  std::string::npos)
            << tool.output();
    }

    // A fax history that cannot be written ends the call: the abort runs to
    // its end and the line is let go.
    {
        ScriptedModem modem;
        modem.script().replies["ATD"] = {""};
        modem.start();
        ChildProcess tool({NIMBRA_TOOL, "fax-send", "--device", modem.path(), "--number", "5551234", "--history",
                           (dir / "missing" / "NMFaxLog.txt").string(), fax},
                          (dir / "tool.out").string());
        EXPECT_EQ(tool.wait(60s), 1) << tool.output();
        // The abort ran to its end: the call is reported cancelled.
        EXPECT_NE(tool.output().find("error -6005 Cancel requested"), std::string::npos) << tool.output();
        EXPECT_FALSE(fs::exists(dir / "locks" / PortLock::fileName(modem.path())));
    }
    ::unsetenv("NIMBRA_LOCK_DIR");
    fs::remove_all(dir);
}
