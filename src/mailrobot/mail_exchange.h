// One mail exchange: archive the outgoing folder, go online, fetch and obey
// one command message over POP3, mail the outgoing folder with the operator
// log over SMTP to every recipient, go offline. The four mail steps are
// guarded one by one: an error is logged as
//     Ошибка: "text"
// marks the session as failed, and the next step runs all the same.
//
// The shell's side (the question to switch the robot on, the question to run
// again after a failure) is the application's; see app/mail_session.h.
#pragma once

#include "mail_transport.h"

#include "common/log_sink.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nimbra::mailrobot {

// What the session asks of the program around it.
class MailSessionHost : public LogSink {
public:
    // The status line of the "MailRobot" tab.
    virtual void setMailStatus(std::string_view text) = 0;
    virtual void processPendingEvents() = 0;
    virtual void showMailTab() = 0;
    virtual void dialInternet(const std::string& connectionName) = 0;
    virtual void hangUpInternet() = 0;
    // The operator log of this program run as its tab shows it (UTF-8).
    virtual std::vector<std::string> logLines() const = 0;
    // Carries out the command lines of a message (UTF-8); throws on a failed
    // insert or update.
    virtual void runMailCommands(const std::vector<std::string>& lines) = 0;
};

struct MailFolders {
    std::filesystem::path programFolder;  // " CurrMsg.msg" goes here
    std::filesystem::path outbox;         // MailRobot/OUTBOX
    std::filesystem::path sent;           // MailRobot/SENT
};

class MailExchange {
public:
    MailExchange(const MailSettings& settings, const MailFolders& folders, MailLibrary& library,
                 MailSessionHost& host);

    // Runs the whole exchange; true when every step went through.
    bool run();

private:
    void archive();
    void goOnline();
    void connectPop3();
    void receive();
    void connectSmtp();
    void send();
    void goOffline();
    // Runs one step; an error is logged and fails the session.
    void guarded(const std::function<void()>& step);
    void status(std::string_view text);

    const MailSettings& settings_;
    MailFolders folders_;
    MailLibrary& library_;
    MailSessionHost& host_;
    std::unique_ptr<Pop3Mailbox> pop3_;
    std::unique_ptr<SmtpSender> smtp_;
    bool failed_ = false;
};

} // namespace nimbra::mailrobot
