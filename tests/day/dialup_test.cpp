// The dial-up connection against stand-ins of pon and poff that behave as
// pppd does: the link (a web server on loopback) comes up seconds after the
// dial, and pppd takes a moment to let go after poff.
#include "common/log_sink.h"
#include "day/internet_connection.h"
#include "peers/dialup_link.h"
#include "peers/mail_servers.h"
#include "program/temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbra::day {
namespace {

using peers::DialupLink;
using program::testing::TempHome;
using program::testing::writeBytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// True once a process has ended (a zombie that nobody has reaped yet counts).
bool gone(int pid)
{
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// The status line of a GET to the loopback port; empty when nobody answers.
std::string get(int port, const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == ssize_t(request.size())) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                reply.assign(buffer, size_t(n));
        }
    }
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Dialup, TheDialReturnsOnceTheLinkIsUpAndTheHangUpOnceItIsDown)
{
    TempHome home;
    writeBytes(home / "page.htm", "<html>forecast</html>");
    const int port = peers::unusedPort();
    DialupLink link(home / "link", {.delay = 1.5, .release = 1.0, .port = port, .pages = {{"/page", home / "page.htm"}}});
    MemoryLog log;
    int yields = 0;
    InternetConnection connection(log, [&] { ++yields; }, {link.pon(), link.poff(), link.runFolder()});

    const auto dialled = Clock::now();
    ASSERT_EQ(connection.DialInternet("provider", 20s), 1u) << log.lines().back();
    EXPECT_GE(secondsSince(dialled), 1.4);
    EXPECT_GT(yields, 10); // the window lived on meanwhile
    // Up means up: the first page request goes through.
    EXPECT_EQ(get(port, "/page"), "HTTP/1.0 200 OK");
    EXPECT_EQ(link.ponCalls(), "provider updetach linkname provider\n");
    const int pppd = link.daemon("provider");
    ASSERT_GT(pppd, 0);
    EXPECT_FALSE(gone(pppd));

    const auto hungUp = Clock::now();
    connection.HangUpInternet(1);
    EXPECT_TRUE(gone(pppd)) << "the line is let go before the hang-up returns";
    EXPECT_GE(secondsSince(hungUp), 0.9);
    EXPECT_EQ(link.poffCalls(), "provider\n");
    EXPECT_EQ(get(port, "/page"), "");

    std::vector<std::string> messages;
    for (const auto& line : log.lines())
        messages.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
    EXPECT_EQ(messages, (std::vector<std::string>{"Выход в интернет (соединение: provider)", "Готово",
                                                  "Отключение от интернет", "Готово"}));
}

TEST(Dialup, ALinkThatDoesNotComeUpFailsWithPppdsReasonAndItsPppdIsStopped)
{
    struct Case {
        const char* what;
        DialupLink::Options options;
        std::chrono::seconds timeout;
        bool cancel;
        double withinSeconds;
        std::string logged;
    } cases[] = {
        {"never up: the time-out", {.never = true, .pages = {}}, 2s, false, 9,
         "Соединение provider не установлено за 2 сек, pppd остановлен; pppd: \"Serial connection established.\""},
        {"the connect script fails", {.delay = 0.2, .fail = 8, .pages = {}}, 20s, false, 10,
         "Соединение provider не установлено: сценарий подключения (chat) завершился ошибкой; "
         "pppd: \"Connect script failed\""},
        {"the program closes during the dial", {.never = true, .pages = {}}, 60s, true, 9,
         "Соединение provider прервано: программа завершается"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        DialupLink link(home / "link", c.options);
        MemoryLog log;
        InternetConnection connection(log, {}, {link.pon(), link.poff(), link.runFolder()});
        const auto start = Clock::now();
        if (c.cancel)
            connection.setCancel([&] { return secondsSince(start) > 1; });
        EXPECT_EQ(connection.DialInternet("provider", c.timeout), 0u);
        EXPECT_LT(secondsSince(start), c.withinSeconds);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_TRUE(log.lines().back().ends_with(" " + c.logged)) << log.lines().back();
        EXPECT_TRUE(gone(link.dialer())) << "the dial's pppd still runs";
        EXPECT_EQ(link.daemon("provider"), 0) << "no link is held";
        // A failed dial holds no connection: the hang-up has nothing to do.
        connection.HangUpInternet(0);
        EXPECT_EQ(link.poffCalls(), "");
    }
}

} // namespace
} // namespace nimbra::day
