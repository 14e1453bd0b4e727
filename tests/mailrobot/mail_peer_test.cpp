// Whole mail sessions against real servers on loopback: dovecot for POP3 and
// aiosmtpd for SMTP, each started by the test in its own folder. What the
// SMTP server received is read back by Python's MIME parser, the archive by
// the unzip command.
#include "mailrobot_test_support.h"
#include "mailrobot/vmime_transport.h"
#include "peers/mail_servers.h"

#include "common/cp1251.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace nimbra;
using namespace nimbra::mailrobot;
using namespace mailtest;
using nimbra::peers::Pop3Server;
using nimbra::peers::ServerTls;
using nimbra::peers::SmtpServer;
using nimbra::peers::TestCertificates;

namespace {

// A command message as an old mail client sends it: Windows-1251, 8 bit.
std::string commandMessage(const std::string& subject, const std::string& utf8Body)
{
    return "From: boss@example.com\r\nTo: robot@example.com\r\nSubject: " + subject
           + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1251\r\n"
             "Content-Transfer-Encoding: 8bit\r\n\r\n"
           + utf8ToCp1251(utf8Body);
}

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// A value of the flat JSON files the SMTP server writes (strings and booleans).
std::string jsonField(const std::string& json, const std::string& key)
{
    const auto at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 4;
    const size_t end = json.find_first_of(",}", json[start] == '"' ? json.find('"', start + 1) : start);
    return json.substr(start, end - start);
}

struct Peers {
    ProgramFolder folder;
    std::unique_ptr<Pop3Server> pop3;
    std::unique_ptr<SmtpServer> smtp;
    MailSettings settings;
    std::vector<std::string> trace;  // "C: ..." and "S: ..."
    VmimeOptions options;
    RecordingHost host;

    explicit Peers(Pop3Server::Options pop3Options = {}, SmtpServer::Options smtpOptions = {})
    {
        pop3 = std::make_unique<Pop3Server>(folder.root() / "pop3", pop3Options);
        smtp = std::make_unique<SmtpServer>(folder.root() / "smtp", smtpOptions);
        settings.email = "robot@example.com";
        settings.password = "secret";
        settings.pop3 = {"127.0.0.1", pop3->port(), TlsMode::None};
        settings.smtp = {"127.0.0.1", smtp->port(), TlsMode::None};
        settings.recipients = {"boss@example.com"};
        options.trace = [this](const std::string& line, bool sent) { trace.push_back((sent ? "C: " : "S: ") + line); };
        host.obeyOn(folder);
    }
    bool run()
    {
        VmimeMailLibrary library(options);
        MailExchange exchange(settings, folder.mailFolders(), library, host);
        return exchange.run();
    }
    // The commands the client sent to the POP3 server; USER and PASS without
    // their arguments.
    std::vector<std::string> pop3Commands() const
    {
        std::vector<std::string> out;
        int connections = 0;
        for (const auto& line : trace) {
            if (line.rfind("C: Connecting", 0) == 0)
                ++connections;
            if (connections != 1 || line.rfind("C: ", 0) != 0 || line.rfind("C: Connecting", 0) == 0
                || line.rfind("C: Disconnecting", 0) == 0)
                continue;
            const std::string command = line.substr(3);
            const bool login = command.rfind("USER", 0) == 0 || command.rfind("PASS", 0) == 0;
            out.push_back(login ? command.substr(0, 4) : command);
        }
        return out;
    }
    bool traced(const std::string& prefix) const
    {
        return std::any_of(trace.begin(), trace.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::string dump() const
    {
        std::string out;
        for (const auto& l : trace)
            out += l + "\n";
        for (const auto& l : host.transcript)
            out += l + "\n";
        return out + pop3->log();
    }
};

} // namespace

TEST(MailSession, ACommandMessageIsObeyedAndTheFilesReachEveryRecipient)
{
    Peers p;
    p.settings.recipients = {"boss@example.com", "", "deputy@example.com"};
    p.folder.addSubscriber("12-34-56", "Старый");
    // "я" is the byte 0xFF in Windows-1251; the lines after it must arrive too.
    p.pop3->deliver(commandMessage("SECRET", "NAME 12-34-56 Заря\r\nACTIVE 12-34-56\r\nUSERLIST\r\n"));
    const std::string report = utf8ToCp1251("Отчёт за день\r\n");
    const std::string table(std::string("\x03\x7A\x0C\x0E\x00\xFF\x80", 7) + std::string(3000, 'x'));
    writeBytes(p.folder.outbox() / "14-12-2026 16-00 Report.txt", report);
    writeBytes(p.folder.outbox() / "14-12-2026 16-00 UserListAfter.dbf", table);
    writeBytes(p.folder.root() / "table.copy", table);
    writeBytes(p.folder.outbox() / "13-12-2026 08-00 Attach.zip", "an earlier archive");

    ASSERT_TRUE(p.run()) << p.dump();

    // POP3: exactly the commands of one handled message.
    EXPECT_EQ(p.pop3Commands(),
              (std::vector<std::string>{"USER", "PASS", "STAT", "LIST 1", "TOP 1 0", "RETR 1", "DELE 1", "QUIT"}))
        << p.dump();
    EXPECT_TRUE(p.pop3->messages().empty());
    // The commands ran on the table, the 0xFF byte and the line after it included.
    EXPECT_EQ(p.folder.column("USERNAME"), std::vector<std::string>{"Заря"});
    EXPECT_TRUE(p.host.logged("Обработка команды >ACTIVE 12-34-56<"));
    EXPECT_TRUE(p.host.logged("Обработка команды >USERLIST<"));

    // SMTP: one message per recipient.
    const auto received = p.smtp->received();
    ASSERT_EQ(received.size(), 2u) << p.dump();
    EXPECT_NE(readBytes(p.smtp->envelope(1)).find("\"rcpt_tos\": [\"boss@example.com\"]"), std::string::npos);
    EXPECT_NE(readBytes(p.smtp->envelope(2)).find("\"rcpt_tos\": [\"deputy@example.com\"]"), std::string::npos);
    EXPECT_EQ(jsonField(readBytes(p.smtp->envelope(1)), "mail_from"), "\"robot@example.com\"");
    // What went out is what " CurrMsg.msg" holds (the last recipient's copy).
    const auto stamped = fileNames(p.folder.root());
    const auto msg = std::find_if(stamped.begin(), stamped.end(),
                                  [](const std::string& n) { return n.ends_with(" CurrMsg.msg"); });
    ASSERT_NE(msg, stamped.end());
    // (The server's copy ends with the line end before the final ".".)
    EXPECT_EQ(readBytes(p.folder.root() / *msg) + "\r\n", readBytes(received[1]));

    // Read back by Python's MIME parser.
    for (int n = 1; n <= 2; ++n) {
        const std::string parts = readBytes(p.smtp->parts(n) / "parts.json");
        EXPECT_NE(parts.find("\"subject\": \"MailRobot message\""), std::string::npos) << parts;
        EXPECT_NE(parts.find("\"from\": \"robot@example.com\""), std::string::npos) << parts;
        EXPECT_NE(parts.find("\"sender\": \"robot@example.com\""), std::string::npos) << parts;
        EXPECT_NE(parts.find("\"content_type\": \"multipart/mixed\""), std::string::npos) << parts;
        EXPECT_NE(parts.find("{\"content_type\": \"text/plain\", \"charset\": \"windows-1251\", \"encoding\": \"8bit\""),
                  std::string::npos)
            << parts;
        const std::string text = cp1251ToUtf8(readBytes(p.smtp->parts(n) / "text.txt"));
        EXPECT_EQ(text.rfind("MailRobot message\r\ngenerated ", 0), 0u) << text;
        EXPECT_NE(text.find("Attached files:\r\n   13-12-2026 08-00 Attach.zip\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" Userlist.dbf\r\n\r\nNimbra LOG file:\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" NAME 12-34-56 Заря\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" Отправка сообщений\r\n(full LOG were in a next session)\r\n"), std::string::npos);
    }
    // Every file left the outgoing folder for the sent folder, and each
    // attachment is that file byte for byte.
    EXPECT_TRUE(fileNames(p.folder.outbox()).empty());
    const auto sent = fileNames(p.folder.sent());
    ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
    for (const auto& name : sent)
        for (int n = 1; n <= 2; ++n)
            EXPECT_EQ(readBytes(p.smtp->parts(n) / name), readBytes(p.folder.sent() / name)) << name;
    // The first attachment (the earlier archive) goes as text/plain in Windows-1251.
    const std::string parts = readBytes(p.smtp->parts(1) / "parts.json");
    EXPECT_NE(parts.find("{\"content_type\": \"text/plain\", \"charset\": \"windows-1251\", \"encoding\": \"base64\", "
                         "\"disposition\": \"attachment\", \"filename\": \"13-12-2026 08-00 Attach.zip\"}"),
              std::string::npos)
        << parts;
    EXPECT_NE(parts.find("{\"content_type\": \"application/zip\", \"charset\": null, \"encoding\": \"base64\""),
              std::string::npos)
        << parts;

    // The new archive holds exactly the packed files (the earlier one is not in it).
    const auto archive = std::find_if(sent.begin(), sent.end(), [](const std::string& n) {
        return n.ends_with(" Attach.zip") && n != "13-12-2026 08-00 Attach.zip";
    });
    ASSERT_NE(archive, sent.end());
    const std::string zip = (p.folder.sent() / *archive).string();
    EXPECT_EQ(run("unzip -Z1 '" + zip + "' | sort"),
              "14-12-2026 16-00 Report.txt\n14-12-2026 16-00 UserListAfter.dbf\n");
    EXPECT_EQ(run("unzip -p '" + zip + "' '14-12-2026 16-00 UserListAfter.dbf'"), table);
    EXPECT_EQ(run("unzip -p '" + zip + "' '14-12-2026 16-00 Report.txt'"), report);
    // Deflated at the strongest level: the size zlib's level 9 gives.
    const std::string listing = run("unzip -v '" + zip + "' '14-12-2026 16-00 UserListAfter.dbf'");
    EXPECT_NE(listing.find("Defl:"), std::string::npos) << listing;
    const std::string level9 = run("/usr/bin/python3 -c \"import sys,zlib; c=zlib.compressobj(9,zlib.DEFLATED,-15); "
                                   "print(len(c.compress(open(sys.argv[1],'rb').read())+c.flush()))\" '"
                                   + (p.folder.root() / "table.copy").string() + "'");
    EXPECT_NE(listing.find(" " + level9.substr(0, level9.size() - 1) + " "), std::string::npos)
        << listing << level9;
}

TEST(MailSession, AnyOtherFirstMessageIsDeletedUnread)
{
    struct Case {
        const char* subject;
        bool acceptCommands;
    } cases[] = {{"not the password", true}, {"secret", false}};
    for (const Case& c : cases) {
        Peers p;
        p.settings.acceptCommands = c.acceptCommands;
        p.folder.addSubscriber("12-34-56");
        p.pop3->deliver(commandMessage(c.subject, "-ACTIVE 12-34-56\r\n"));
        EXPECT_TRUE(p.run()) << p.dump();
        EXPECT_EQ(p.pop3Commands(),
                  (std::vector<std::string>{"USER", "PASS", "STAT", "LIST 1", "TOP 1 0", "DELE 1", "QUIT"}))
            << c.subject;
        EXPECT_TRUE(p.pop3->messages().empty()) << c.subject;
        EXPECT_EQ(p.folder.column("ACTIVE"), std::vector<std::string>{"1"}) << c.subject;
        EXPECT_EQ(p.smtp->received().size(), 1u) << c.subject;
    }
}

TEST(MailSession, AMessageThatCannotBeReadIsDeletedAndTheNextSessionObeysTheOneBehindIt)
{
    const std::string head = "From: boss@example.com\r\nTo: robot@example.com\r\nSubject: secret\r\nMIME-Version: 1.0\r\n";
    struct Case {
        const char* what;
        std::string raw;
        const char* logged;
    } cases[] = {
        {"an unknown transfer encoding",
         head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: x-packed\r\n\r\nQUJD\r\n",
         "Сообщение не прочитано: "},
        {"only HTML",
         head + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>-ACTIVE 12-34-56</p>\r\n",
         "Сообщение не прочитано: в нём только HTML-текст, команды пишутся простым текстом"},
        {"larger than 1 MB",
         head + "Content-Type: text/plain\r\n\r\n-ACTIVE 12-34-56\r\n" + std::string(1100000, 'x') + "\r\n",
         "Сообщение размером "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peers p;
        p.folder.addSubscriber("12-34-56");
        p.pop3->deliver(c.raw);
        p.pop3->deliver(commandMessage("secret", "NAME 12-34-56 Заря\r\n"));

        EXPECT_TRUE(p.run()) << p.dump(); // handled, not failed
        EXPECT_TRUE(std::any_of(p.host.transcript.begin(), p.host.transcript.end(),
                                [&](const std::string& l) { return l.rfind(std::string("log: ") + c.logged, 0) == 0; }))
            << p.dump();
        ASSERT_EQ(p.pop3->messages().size(), 1u) << p.dump();
        EXPECT_EQ(p.folder.column("ACTIVE"), std::vector<std::string>{"1"});

        EXPECT_TRUE(p.run()) << p.dump();
        EXPECT_TRUE(p.pop3->messages().empty());
        EXPECT_EQ(p.folder.column("USERNAME"), std::vector<std::string>{"Заря"});
    }
}

TEST(MailSession, TextIsReadInItsCharacterSetAndAnEncodedSubjectIsThePassword)
{
    struct Case {
        const char* what;
        std::string raw;
    } cases[] = {
        {"UTF-8 without a character set, the subject as base64 UTF-8",
         "From: boss@example.com\r\nSubject: =?utf-8?B?0J/QsNGA0L7Qu9GMLTE=?=\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nNAME 12-34-56 Заря Юга\r\n"},
        {"no MIME at all: raw UTF-8 text, the subject as quoted Windows-1251",
         "From: boss@example.com\r\nSubject: =?windows-1251?Q?=CF=E0=F0=EE=EB=FC-1?=\r\n\r\nNAME 12-34-56 Заря Юга\r\n"},
        {"Windows-1251 declared", "From: boss@example.com\r\nSubject: =?UTF-8?Q?=D0=9F=D0=B0=D1=80=D0=BE=D0=BB=D1=8C-1?=\r\n"
         "Content-Type: text/plain; charset=windows-1251\r\n\r\n" + utf8ToCp1251("NAME 12-34-56 Заря Юга\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pop3Server::Options mailbox;
        mailbox.password = "Пароль-1"; // the mailbox's password is the commands' one
        Peers p(mailbox);
        p.settings.password = "Пароль-1";
        p.folder.addSubscriber("12-34-56");
        p.pop3->deliver(c.raw);
        EXPECT_TRUE(p.run()) << p.dump();
        EXPECT_TRUE(p.host.logged("Пароль совпал")) << p.dump();
        EXPECT_EQ(p.folder.column("USERNAME"), std::vector<std::string>{"Заря Юга"});
    }
}

TEST(MailSession, WhatIsNoPhoneNumberNeverReachesTheSubscriberTable)
{
    Peers p;
    p.folder.addSubscriber("12-34-56");
    p.pop3->deliver(commandMessage("secret", "ADDNUM 555;S0=1\r\nADDNUM 777&W\r\nCHNUM 12-34-56 12-34-56;H\r\n"
                                             "ADDNUM 8 (495) 765-43-21\r\n"));
    EXPECT_TRUE(p.run()) << p.dump();
    EXPECT_EQ(p.folder.column("PHONE"), (std::vector<std::string>{"12-34-56", "8 (495) 765-43-21"}));
    for (const char* phone : {"555;S0=1", "777&W", "12-34-56;H"})
        EXPECT_TRUE(std::any_of(p.host.transcript.begin(), p.host.transcript.end(), [&](const std::string& l) {
            return l.find(std::string("номер \"") + phone + "\" не принят") != std::string::npos;
        })) << phone;
}

TEST(MailSession, ThreeMessagesWaitingOneIsHandledTwoAreLeft)
{
    Peers p;
    p.pop3->deliver(commandMessage("secret", "HELP\r\n"));
    p.pop3->deliver(commandMessage("second", "x\r\n"));
    p.pop3->deliver(commandMessage("third", "y\r\n"));
    EXPECT_TRUE(p.run()) << p.dump();
    const auto statuses = p.host.only("status: ");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Осталось загрузить: 3 сообщений"), statuses.end());
    const auto left = p.pop3->messages();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(left[0].find("Subject: second"), std::string::npos);
    EXPECT_NE(left[1].find("Subject: third"), std::string::npos);
    EXPECT_TRUE(p.host.logged("Пароль совпал"));
}

TEST(MailSession, NoRecipientsSendsNothingAndStillMovesTheFiles)
{
    Peers p;
    p.settings.recipients = {};
    writeBytes(p.folder.outbox() / "earlier.zip", "zip");
    EXPECT_TRUE(p.run()) << p.dump();
    EXPECT_TRUE(p.smtp->received().empty());
    EXPECT_EQ(fileNames(p.folder.sent()), std::vector<std::string>{"earlier.zip"});
}

TEST(MailSession, APop3FailureStillMailsTheOutgoingFolder)
{
    Peers p;
    p.settings.password = "wrong";
    p.pop3->deliver(commandMessage("wrong", "HELP\r\n"));
    writeBytes(p.folder.outbox() / "report.txt", "report");
    EXPECT_FALSE(p.run());
    const auto log = p.host.only("log: ");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Ошибка: \"", 0) == 0; }))
        << p.dump();
    EXPECT_TRUE(p.host.logged("Неудачная почтовая сессия"));
    EXPECT_EQ(p.pop3->messages().size(), 1u);
    ASSERT_EQ(p.smtp->received().size(), 1u);
    // The password of a failed login is not in the log.
    for (const auto& line : log)
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
}

TEST(MailSession, AServerThatNeverAnswersTimesOut)
{
    // A listening socket that nobody serves: connections open, no greeting comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Peers p;
    p.settings.pop3.port = ntohs(address.sin_port);
    p.options.connectTimeout = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.run());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const auto log = p.host.only("log: ");
    EXPECT_TRUE(std::find(log.begin(), log.end(), "Ошибка: \"Operation timed out.\"") != log.end()) << p.dump();
    EXPECT_EQ(p.smtp->received().size(), 1u); // the SMTP part still ran
    ::close(fd);
}

// ---------------------------------------------------------------- TLS

struct TlsPeers {
    static TestCertificates& certificates()
    {
        static ProgramFolder folder;
        static TestCertificates made = TestCertificates::make(folder.root() / "certs");
        return made;
    }
    static Pop3Server::Options pop3(ServerTls tls, const std::filesystem::path& cert, const std::filesystem::path& key)
    {
        Pop3Server::Options o;
        o.tls = tls;
        o.certFile = cert;
        o.keyFile = key;
        return o;
    }
    static SmtpServer::Options smtp(ServerTls tls, const std::filesystem::path& cert, const std::filesystem::path& key)
    {
        SmtpServer::Options o;
        o.tls = tls;
        o.certFile = cert;
        o.keyFile = key;
        o.authUser = "robot";
        o.authPassword = "secret";
        return o;
    }
};

TEST(MailSessionTls, StartTlsAndImplicitTlsWithACheckedCertificate)
{
    const auto& c = TlsPeers::certificates();
    for (ServerTls tls : {ServerTls::StartTls, ServerTls::Implicit}) {
        Peers p(TlsPeers::pop3(tls, c.certFile, c.keyFile), TlsPeers::smtp(tls, c.certFile, c.keyFile));
        const TlsMode mode = tls == ServerTls::StartTls ? TlsMode::StartTls : TlsMode::Implicit;
        p.settings.pop3.tls = mode;
        p.settings.smtp.tls = mode;
        p.settings.smtpAuth = true;
        p.options.caFile = c.caFile;
        p.folder.addSubscriber("12-34-56");
        p.pop3->deliver(commandMessage("secret", "-ACTIVE 12-34-56\r\n"));
        ASSERT_TRUE(p.run()) << p.dump();
        EXPECT_EQ(p.folder.column("ACTIVE"), std::vector<std::string>{"0"});
        ASSERT_EQ(p.smtp->received().size(), 1u);
        const std::string envelope = readBytes(p.smtp->envelope(1));
        EXPECT_EQ(jsonField(envelope, "authenticated"), "true") << envelope;
        EXPECT_EQ(jsonField(envelope, "tls"), "true") << envelope;
        if (tls == ServerTls::StartTls) {
            // STLS and STARTTLS come before any login.
            const auto commands = p.pop3Commands();
            ASSERT_GE(commands.size(), 3u);
            EXPECT_EQ(commands[0], "STLS") << p.dump();
            EXPECT_TRUE(p.traced("C: STARTTLS")) << p.dump();
        }
    }
}

TEST(MailSessionTls, NoPasswordGoesToAServerThatFailsTheTlsChecks)
{
    const auto& c = TlsPeers::certificates();
    struct Case {
        const char* what;
        ServerTls serverTls;
        std::filesystem::path cert, key;
        TlsMode clientTls;
    } cases[] = {
        {"untrusted certificate", ServerTls::StartTls, c.strangerCertFile, c.strangerKeyFile, TlsMode::StartTls},
        {"certificate of another host", ServerTls::StartTls, c.otherHostCertFile, c.otherHostKeyFile,
         TlsMode::StartTls},
        {"untrusted, implicit", ServerTls::Implicit, c.strangerCertFile, c.strangerKeyFile, TlsMode::Implicit},
        {"no STLS offered", ServerTls::None, {}, {}, TlsMode::StartTls},
    };
    for (const Case& k : cases) {
        Pop3Server::Options pop3 = TlsPeers::pop3(k.serverTls, k.cert, k.key);
        pop3.requireTlsForLogin = false; // the server would take a password in the clear
        Peers p(pop3);
        p.settings.pop3.tls = k.clientTls;
        p.options.caFile = c.caFile;
        p.pop3->deliver(commandMessage("secret", "HELP\r\n"));
        EXPECT_FALSE(p.run()) << k.what;
        EXPECT_FALSE(p.traced("C: USER")) << k.what << "\n" << p.dump();
        EXPECT_FALSE(p.traced("C: PASS")) << k.what << "\n" << p.dump();
        EXPECT_EQ(p.pop3->log().find("Login: user=<robot>"), std::string::npos) << k.what;
        EXPECT_EQ(p.pop3->messages().size(), 1u) << k.what;
        // The SMTP part still runs (in the clear here, without a login).
        EXPECT_EQ(p.smtp->received().size(), 1u) << k.what;
    }
}
