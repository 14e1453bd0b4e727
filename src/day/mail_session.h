// The mail robot on the main window: the mail session with its questions
// (switch the robot on? run again after a failure?) around the exchange of
// mailrobot/mail_exchange.h, and the mail command interpreter on the
// window's tables.
//
// The window calls RunMailSession() from the menu item "Запустить Mail
// Robot", the start timer (/MAILROBOT) and the end of a distribution, and
// RunMailCommands() from the "TEST" button; the session itself calls
// RunMailCommands() when a command message arrives.
#pragma once

#include "mailrobot/mail_transport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::program {
class OperatorLog;
class Shell;
struct Settings;
}

namespace nimbra::day {

class DayTables;

class MailSession {
public:
    struct Hooks {
        std::function<void(const std::string& name)> dialInternet;
        std::function<void()> hangUpInternet;
    };

    MailSession(program::Shell& shell, const program::OperatorLog& log, DayTables& data, Hooks hooks);
    ~MailSession();

    // One session, repeated while it fails and the operator agrees. A call
    // while a session is running (from a menu click during its waits) only
    // logs that the robot is busy.
    void RunMailSession();
    // Carries out mail command lines (UTF-8) on the tables and the outgoing
    // folder. Throws when an insert or update fails.
    void RunMailCommands(const std::vector<std::string>& lines);

    bool isRunning() const { return running_; }

    // The mail library (tests may put in another one).
    void setLibrary(std::unique_ptr<mailrobot::MailLibrary> library);

private:
    class Host;

    program::Shell& shell_;
    const program::OperatorLog& log_;
    DayTables& data_;
    Hooks hooks_;
    std::unique_ptr<mailrobot::MailLibrary> library_;
    bool running_ = false;
};

// The session's mail settings from the live settings.
mailrobot::MailSettings mailSettingsFrom(const program::Settings& settings);

} // namespace nimbra::day
