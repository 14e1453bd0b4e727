// The SIP line's modem as the engine meets it on the serial device: AT
// commands answered by SpanDSP's T.31 modem, a dial handed to the line, and
// a failed call reported with its own code until the engine hangs up.
#include "sipline/line_modem.h"
#include "sipline/sip_address.h"

#include "common/fax_codes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace nimbra::sip;
using namespace std::chrono_literals;

namespace {

struct RecordingLine : LineModem::Line {
    std::vector<std::string> dialled;
    int hangUps = 0;
    LineModem* failAtOnce = nullptr; // a line that fails the dial while the modem takes it
    void modemDials(const std::string& dialString) override
    {
        dialled.push_back(dialString);
        if (failAtOnce)
            failAtOnce->failed(nimbra::fax::ecLineNoSuchNumber);
    }
    void modemHangsUp() override { ++hangUps; }
    void modemSendsIfp(std::span<const std::uint8_t>, int) override {}
};

// The engine's side of the modem's device.
class Engine {
public:
    explicit Engine(LineModem& modem) : modem_(modem)
    {
        fd_ = ::open(modem.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Engine() { ::close(fd_); }

    void write(const std::string& bytes) { EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // What the modem answers until `text` has come (or a second has passed).
    std::string answer(const std::string& text)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            modem_.serviceDte();
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(5ms);
        }
        return got;
    }

private:
    LineModem& modem_;
    int fd_ = -1;
};

} // namespace

TEST(LineModem, DialsAndAnswersCommands)
{
    RecordingLine line;
    LineModem modem(line);
    Engine engine(modem);
    engine.write("AT+FCLASS=1\r");
    EXPECT_NE(engine.answer("OK").find("OK"), std::string::npos);
    engine.write("ATDT555-1234\r");
    engine.answer("never");
    ASSERT_EQ(line.dialled.size(), 1u);
    EXPECT_EQ(dialledUser(line.dialled[0]), "5551234") << line.dialled[0];
}

TEST(LineModem, BusyIsTheModemsOwnResult)
{
    RecordingLine line;
    LineModem modem(line);
    Engine engine(modem);
    engine.write("ATD1\r");
    engine.answer("never");
    modem.busy();
    EXPECT_NE(engine.answer("BUSY").find("BUSY"), std::string::npos);
    engine.write("AT\r");
    EXPECT_NE(engine.answer("OK").find("OK"), std::string::npos);
    EXPECT_EQ(line.hangUps, 0) << "the line ended the call itself";
}

// A failure is reported at once and again for every command and every end
// of data, until ATH; then the modem is itself again.
TEST(LineModem, FailureIsReportedUntilTheEngineHangsUp)
{
    RecordingLine line;
    LineModem modem(line);
    Engine engine(modem);
    engine.write("ATD5551234\r");
    engine.answer("never");
    modem.failed(nimbra::fax::ecFaxNoAnswer);
    EXPECT_NE(engine.answer("+LINEFAIL: -8074").find("\r\n+LINEFAIL: -8074\r\n"), std::string::npos);
    engine.write("AT+FRH=3\r");
    EXPECT_NE(engine.answer("+LINEFAIL").find("+LINEFAIL: -8074"), std::string::npos);
    engine.write(std::string("\xFF\x13\x80\x10\x03", 5));
    EXPECT_NE(engine.answer("+LINEFAIL").find("+LINEFAIL: -8074"), std::string::npos) << "DLE ETX";
    engine.write("ATH0\r");
    const std::string afterHangUp = engine.answer("OK");
    EXPECT_NE(afterHangUp.find("OK"), std::string::npos);
    EXPECT_EQ(afterHangUp.find("LINEFAIL"), std::string::npos);
    engine.write("AT\r");
    EXPECT_EQ(engine.answer("OK").find("LINEFAIL"), std::string::npos);
}

TEST(LineModem, FarEndGoneWhileTheEngineWaitsIsReportedAtOnce)
{
    RecordingLine line;
    LineModem modem(line);
    Engine engine(modem);
    engine.write("ATD5551234\r");
    engine.answer("never");
    modem.answered();
    modem.farEndGone();
    EXPECT_NE(engine.answer("+LINEFAIL").find("+LINEFAIL: -8086"), std::string::npos);
    engine.write("ATH0\r");
    EXPECT_NE(engine.answer("OK").find("OK"), std::string::npos);
}

TEST(LineModem, ADialThatFailsAtOnceIsReportedAfterTheCommand)
{
    RecordingLine line;
    LineModem modem(line);
    line.failAtOnce = &modem;
    Engine engine(modem);
    engine.write("ATDTW\r");
    EXPECT_NE(engine.answer("+LINEFAIL").find("+LINEFAIL: -8081"), std::string::npos);
    engine.write("ATH0\r");
    EXPECT_NE(engine.answer("OK").find("OK"), std::string::npos);
    engine.write("AT\r");
    const std::string answer = engine.answer("OK");
    EXPECT_NE(answer.find("OK"), std::string::npos);
    EXPECT_EQ(answer.find("LINEFAIL"), std::string::npos);
}
