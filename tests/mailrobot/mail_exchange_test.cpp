// The mail session's steps with a faked mail library: order of the status and
// log lines, the password test, the guarded steps and the files.
#include "mailrobot_test_support.h"
#include "mailrobot/password_check.h"
#include "mailrobot/robot_message.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::mailrobot;
using namespace mailtest;

namespace {

const DateTime kNow{2026, 12, 14, 16, 40, 5, 0};

struct FakeMessage {
    std::string subject;
    std::vector<std::string> lines;
    std::size_t size = 400;
    const char* unreadable = nullptr; // why its text cannot be read
};

// A mailbox and a server script shared by the fakes and the test.
struct FakeServers {
    std::vector<FakeMessage> mailbox;
    std::vector<std::string> pop3Calls;   // "POP3 connect", "STAT", "LIST 1", "TOP 1 0", "RETR 1", "DELE 1", "POP3 QUIT"
    std::vector<std::string> failOn;      // calls that throw (POP3 and SMTP alike)
    std::vector<std::pair<std::string, std::string>> sent; // recipient, message
    std::vector<std::string> smtpCalls;   // "SMTP connect", "send ADDRESS", "SMTP QUIT"
    bool deleted = false;

    void call(std::vector<std::string>& calls, const std::string& what)
    {
        calls.push_back(what);
        if (std::find(failOn.begin(), failOn.end(), what) != failOn.end())
            throw MailError(what + " refused");
    }
};

class FakeMailbox : public Pop3Mailbox {
public:
    explicit FakeMailbox(FakeServers& s) : s_(s) {}
    void connect() override
    {
        s_.call(s_.pop3Calls, "POP3 connect");
        connected_ = true;
    }
    int messageCount() override
    {
        online();
        s_.call(s_.pop3Calls, "STAT");
        return int(s_.mailbox.size());
    }
    std::size_t firstSize() override
    {
        online();
        s_.call(s_.pop3Calls, "LIST 1");
        return s_.mailbox.at(0).size;
    }
    std::string firstSubject() override
    {
        online();
        s_.call(s_.pop3Calls, "TOP 1 0");
        return s_.mailbox.at(0).subject;
    }
    std::vector<std::string> firstBodyLines() override
    {
        online();
        s_.call(s_.pop3Calls, "RETR 1");
        if (s_.mailbox.at(0).unreadable)
            throw UnreadableMessage(s_.mailbox.at(0).unreadable);
        return s_.mailbox.at(0).lines;
    }
    void deleteFirst() override
    {
        online();
        s_.call(s_.pop3Calls, "DELE 1");
        s_.deleted = true;
    }
    void disconnect() override
    {
        if (!connected_)
            return;
        connected_ = false;
        s_.call(s_.pop3Calls, "POP3 QUIT");
        if (s_.deleted)
            s_.mailbox.erase(s_.mailbox.begin());
        s_.deleted = false;
    }

private:
    void online() const
    {
        if (!connected_)
            throw MailError("нет соединения с POP3");
    }

    FakeServers& s_;
    bool connected_ = false;
};

class FakeSender : public SmtpSender {
public:
    explicit FakeSender(FakeServers& s) : s_(s) {}
    void connect() override
    {
        s_.call(s_.smtpCalls, "SMTP connect");
        connected_ = true;
    }
    void send(const std::string&, const std::string& recipient, const std::string& message) override
    {
        if (!connected_)
            throw MailError("нет соединения с SMTP");
        s_.call(s_.smtpCalls, "send " + recipient);
        s_.sent.emplace_back(recipient, message);
    }
    void disconnect() override
    {
        if (!connected_)
            return;
        connected_ = false;
        s_.call(s_.smtpCalls, "SMTP QUIT");
    }

private:
    FakeServers& s_;
    bool connected_ = false;
};

class FakeLibrary : public MailLibrary {
public:
    explicit FakeLibrary(FakeServers& s) : s_(s) {}
    std::unique_ptr<Pop3Mailbox> pop3(const MailSettings&) override { return std::make_unique<FakeMailbox>(s_); }
    std::unique_ptr<SmtpSender> smtp(const MailSettings&) override { return std::make_unique<FakeSender>(s_); }
    // The text lines, then one "attachment: NAME" line per file.
    std::string compose(const OutgoingMessage& m, const std::string& recipient) override
    {
        std::string out = "To: " + recipient + "\n";
        for (const auto& line : m.bodyLines)
            out += line + "\n";
        for (const auto& file : m.attachments)
            out += "attachment: " + file.filename().string() + "\n";
        return out;
    }

private:
    FakeServers& s_;
};

struct Session {
    FixedClock clock{kNow};
    ScopedClock useClock{clock};
    ProgramFolder folder;
    FakeServers servers;
    FakeLibrary library{servers};
    RecordingHost host;
    MailSettings settings;

    Session()
    {
        settings.email = "robot@example.com";
        settings.password = "Secret";
        settings.recipients = {"boss@example.com", "", "  deputy@example.com "};
    }
    bool run()
    {
        MailExchange exchange(settings, folder.mailFolders(), library, host);
        return exchange.run();
    }
};

} // namespace

TEST(MailExchange, AWholeSessionInItsOrder)
{
    Session s;
    s.servers.mailbox = {{"SECRET", {"ACTIVE 12-34-56"}}, {"later", {}}};
    writeBytes(s.folder.outbox() / "14-12-2026 16-00 Report.dbf", "report");
    writeBytes(s.folder.outbox() / "13-12-2026 09-00 Attach.zip", "earlier archive");
    s.settings.internetConnect = true;
    s.settings.connectionName = "Provider";
    EXPECT_TRUE(s.run());

    EXPECT_EQ(s.host.transcript, (std::vector<std::string>{
                                     "log: Запущен MailRobot",
                                     "log: Архивирование всех исходящих файлов",
                                     "log: В архив 14-12-2026 16-40 Attach.zip упаковано файлов: 1",
                                     "tab",
                                     "status: Соединяюсь с интернет",
                                     "dial: Provider",
                                     "status: Соединяюсь с pop3",
                                     "log: Соединение с POP3",
                                     "status: Получаю количество сообщений",
                                     "log: Загрузка сообщения",
                                     "status: Осталось загрузить: 2 сообщений",
                                     "log: Пароль совпал",
                                     "commands: 1 lines",
                                     "status: Удаляю",
                                     "log: Удаление сообщения",
                                     "status: Отключаю pop3",
                                     "status: Соединяюсь с SMTP",
                                     "log: Соединение с SMTP",
                                     "log: Готово",
                                     "log: Отправка сообщений",
                                     "status: => boss@example.com",
                                     "status: => deputy@example.com",
                                     "log: Готово",
                                     "status: Отключаю SMTP",
                                     "status: Отключаю интернет",
                                     "hang up",
                                     "status: Готово",
                                 }));
    EXPECT_EQ(s.servers.pop3Calls,
              (std::vector<std::string>{"POP3 connect", "STAT", "LIST 1", "TOP 1 0", "RETR 1", "DELE 1", "POP3 QUIT"}));
    EXPECT_EQ(s.servers.smtpCalls, (std::vector<std::string>{"SMTP connect", "send boss@example.com",
                                                              "send deputy@example.com", "SMTP QUIT"}));
    EXPECT_EQ(s.servers.mailbox.size(), 1u); // the second message waits for the next session
    EXPECT_GE(s.host.eventRuns, 10);         // the window is let to show every status

    // One message per recipient, each saved as " CurrMsg.msg" before it went out.
    ASSERT_EQ(s.servers.sent.size(), 2u);
    EXPECT_EQ(readBytes(s.folder.root() / "14-12-2026 16-40 CurrMsg.msg"), s.servers.sent[1].second);
    const std::string& message = s.servers.sent[0].second;
    EXPECT_EQ(message.rfind("To: boss@example.com\nMailRobot message\ngenerated 14.12.2026 16:40:05\n\n"
                            "Attached files:\n   13-12-2026 09-00 Attach.zip\n   14-12-2026 16-40 Attach.zip\n\n"
                            "Nimbra LOG file:\n14.12.2026 16:40:05 Запущен MailRobot\n",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("14.12.2026 16:40:05 Отправка сообщений\n(full LOG were in a next session)\n"),
              std::string::npos);
    // Everything mailed moved to the sent folder.
    EXPECT_TRUE(fileNames(s.folder.outbox()).empty());
    EXPECT_EQ(fileNames(s.folder.sent()),
              (std::vector<std::string>{"13-12-2026 09-00 Attach.zip", "14-12-2026 16-40 Attach.zip"}));
}

TEST(MailExchange, OnlyTheRightPasswordIsObeyed)
{
    struct Case {
        const char* subject;
        const char* password;
        bool accept;
        bool obeyed;
    } cases[] = {
        {"Secret", "Secret", true, true},
        {"sEcReT", "Secret", true, true},       // any case of Latin letters
        {"Secret ", "Secret", true, false},
        {"Secre", "Secret", true, false},
        {"Secret", "Secret", false, false},     // commands not accepted
        {"", "", true, false},                  // no password: nothing is obeyed
        {"ПАРОЛЬ", "пароль", true, false},      // Cyrillic letters keep their case
        {"пароль", "пароль", true, true},
    };
    for (const Case& c : cases) {
        Session s;
        s.settings.password = c.password;
        s.settings.acceptCommands = c.accept;
        s.servers.mailbox = {{c.subject, {"HELP"}}};
        EXPECT_TRUE(s.run()) << c.subject;
        EXPECT_EQ(s.host.logged("Пароль совпал"), c.obeyed) << c.subject;
        EXPECT_EQ(s.host.receivedCommands.size(), c.obeyed ? 1u : 0u) << c.subject;
        // Read or not, the message is deleted.
        const bool read = std::find(s.servers.pop3Calls.begin(), s.servers.pop3Calls.end(), "RETR 1")
                          != s.servers.pop3Calls.end();
        EXPECT_EQ(read, c.obeyed) << c.subject;
        EXPECT_TRUE(s.servers.mailbox.empty()) << c.subject;
    }
    EXPECT_TRUE(subjectMatchesPassword("abc", "ABC"));
    EXPECT_FALSE(subjectMatchesPassword("abc", "ABCD"));
}

TEST(MailExchange, AMessageThatCannotBeReadIsDeletedAndTheMailboxMovesOn)
{
    struct Case {
        const char* what;
        FakeMessage first;
        std::vector<std::string> pop3Calls;
        const char* logged;  // nullptr: the commands are obeyed
    } cases[] = {
        {"an undecodable text", {"Secret", {"HELP"}, 400, "No encoder available: 'x-unknown'."},
         {"LIST 1", "TOP 1 0", "RETR 1", "DELE 1"}, "Сообщение не прочитано: No encoder available: 'x-unknown'."},
        {"larger than 1 MB: not even its headers are read", {"Secret", {"HELP"}, 1024 * 1024 + 1},
         {"LIST 1", "DELE 1"}, "Сообщение размером 1048577 байт больше 1 МБ: удаляется без чтения"},
        {"1 MB exactly", {"Secret", {"HELP"}, 1024 * 1024}, {"LIST 1", "TOP 1 0", "RETR 1", "DELE 1"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.servers.mailbox = {c.first, {"Secret", {"ACTIVE 12-34-56"}}};
        EXPECT_TRUE(s.run()); // nothing failed: the message was dealt with
        std::vector<std::string> calls(s.servers.pop3Calls.begin() + 2, s.servers.pop3Calls.end() - 1);
        EXPECT_EQ(calls, c.pop3Calls);
        EXPECT_EQ(s.servers.mailbox.size(), 1u); // it went; the command message is next
        if (c.logged) {
            EXPECT_TRUE(s.host.logged(c.logged));
            EXPECT_TRUE(s.host.receivedCommands.empty());
        } else {
            EXPECT_EQ(s.host.receivedCommands.size(), 1u);
        }
        // The next session obeys the command message.
        s.servers.pop3Calls.clear();
        EXPECT_TRUE(s.run());
        EXPECT_TRUE(s.servers.mailbox.empty());
        ASSERT_FALSE(s.host.receivedCommands.empty());
        EXPECT_EQ(s.host.receivedCommands.back(), (std::vector<std::string>{"ACTIVE 12-34-56"}));
    }
}

TEST(MailExchange, AnEmptyMailboxAndAnEmptyOutbox)
{
    Session s;
    EXPECT_TRUE(s.run());
    EXPECT_EQ(s.servers.pop3Calls, (std::vector<std::string>{"POP3 connect", "STAT", "POP3 QUIT"}));
    EXPECT_FALSE(s.host.logged("Загрузка сообщения"));
    EXPECT_EQ(robotMessageBody(kNow, {}, {"line"}),
              (std::vector<std::string>{"MailRobot message", "generated 14.12.2026 16:40:05", "", "Attached files:",
                                        "(no files to attach)", "", "Nimbra LOG file:", "line",
                                        "(full LOG were in a next session)"}));
    EXPECT_NE(s.servers.sent.at(0).second.find("Attached files:\n(no files to attach)\n"), std::string::npos);
}

TEST(MailExchange, EachStepFailsOnItsOwnAndTheRestStillRuns)
{
    struct Case {
        const char* failOn;
        std::vector<std::string> errors;  // the "Ошибка: ..." lines logged
        size_t sends;
        bool filesMoved;
    } cases[] = {
        // POP3 down: the SMTP part still mails the outgoing folder.
        {"POP3 connect", {"Ошибка: \"POP3 connect refused\"", "Ошибка: \"нет соединения с POP3\""}, 2, true},
        {"STAT", {"Ошибка: \"STAT refused\""}, 2, true},
        {"POP3 QUIT", {"Ошибка: \"POP3 QUIT refused\""}, 2, true},
        {"SMTP connect", {"Ошибка: \"SMTP connect refused\"", "Ошибка: \"нет соединения с SMTP\""}, 0, false},
        // A send that fails leaves the remaining recipients and the files.
        {"send boss@example.com", {"Ошибка: \"send boss@example.com refused\""}, 0, false},
        {"send deputy@example.com", {"Ошибка: \"send deputy@example.com refused\""}, 1, false},
        {"SMTP QUIT", {"Ошибка: \"SMTP QUIT refused\""}, 2, true},
    };
    for (const Case& c : cases) {
        Session s;
        s.servers.failOn = {c.failOn};
        s.settings.internetConnect = true;
        writeBytes(s.folder.outbox() / "earlier.zip", "zip");
        EXPECT_FALSE(s.run()) << c.failOn;
        std::vector<std::string> errors;
        for (const auto& line : s.host.only("log: "))
            if (line.rfind("Ошибка: ", 0) == 0)
                errors.push_back(line);
        EXPECT_EQ(errors, c.errors) << c.failOn;
        EXPECT_EQ(s.servers.sent.size(), c.sends) << c.failOn;
        EXPECT_EQ(fileNames(s.folder.outbox()).empty(), c.filesMoved) << c.failOn;
        // The failure is logged, then the line is hung up whatever failed.
        const auto& t = s.host.transcript;
        ASSERT_GE(t.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(t.end() - 4, t.end()),
                  (std::vector<std::string>{"log: Неудачная почтовая сессия", "status: Отключаю интернет",
                                            "hang up", "status: Готово"}))
            << c.failOn;
    }
}

TEST(MailExchange, NoRecipientsSendsNothingButStillMovesTheFiles)
{
    Session s;
    s.settings.recipients = {"", "   "};
    writeBytes(s.folder.outbox() / "earlier.zip", "zip");
    EXPECT_TRUE(s.run());
    EXPECT_TRUE(s.servers.sent.empty());
    EXPECT_EQ(fileNames(s.folder.sent()), std::vector<std::string>{"earlier.zip"});
    EXPECT_FALSE(std::filesystem::exists(s.folder.root() / "14-12-2026 16-40 CurrMsg.msg"));
}

TEST(MailExchange, FailedCommandsAreLoggedAndTheirMessageIsStillDeleted)
{
    Session s;
    s.servers.mailbox = {{"secret", {"ADDNUM 1", "CHNUM 1 " + std::string(40, '9'), "ACTIVE 1"}}};
    s.host.obeyOn(s.folder);
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.folder.column("PHONE"), std::vector<std::string>{"1"});
    EXPECT_FALSE(s.host.logged("изменено 1 записей")); // ACTIVE after the failure did not run
    EXPECT_TRUE(s.servers.mailbox.empty());             // obeyed once, never again
    EXPECT_TRUE(s.host.logged("Неудачная почтовая сессия"));
}
