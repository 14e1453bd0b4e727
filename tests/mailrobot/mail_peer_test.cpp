#include "mailrobot_test_support.h"
#include "mailrobot/vmime_transport.h"
#include "peers/mail_servers.h"

#include "common/cp1251.h"

#include <gtest/gtest.h>
#include <iostream>

using namespace nimbra;
using namespace nimbra::mailrobot;
using namespace mailtest;

TEST(Explore, Trace)
{
    ProgramFolder folder;
    peers::Pop3Server pop3(folder.root() / "pop3", {});
    peers::SmtpServer smtp(folder.root() / "smtp", {});
    pop3.deliver(utf8ToCp1251("From: boss@example.com\r\nTo: robot@example.com\r\nSubject: SECRET\r\n"
                 "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                 "NAME 12-34-56 Иванов я\r\nACTIVE 12-34-56\r\n"));
    pop3.deliver("From: x@y\r\nSubject: other\r\n\r\nhello\r\n");
    folder.addSubscriber("12-34-56");
    writeBytes(folder.outbox() / "a.txt", "hello");
    MailSettings s;
    s.email = "robot@example.com";
    s.password = "secret";
    s.pop3 = {"127.0.0.1", pop3.port(), TlsMode::None};
    s.smtp = {"127.0.0.1", smtp.port(), TlsMode::None};
    s.recipients = {"boss@example.com", "", "deputy@example.com"};
    VmimeOptions o;
    o.trace = [](const std::string& line, bool sent) { std::cout << (sent ? "C: " : "S: ") << line << "\n"; };
    VmimeMailLibrary library(o);
    RecordingHost host;
    host.obeyOn(folder);
    MailExchange exchange(s, folder.mailFolders(), library, host);
    EXPECT_TRUE(exchange.run());
    for (auto& t : host.transcript) std::cout << t << "\n";
    std::cout << pop3.log();
    for (auto& f : smtp.received()) std::cout << readBytes(f) << "\n----\n";
    for (auto& v : folder.column("USERNAME")) std::cout << v << "\n";
}
