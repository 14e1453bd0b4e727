#include "mail_session.h"

#include "day/day_tables.h"
#include "mailrobot/mail_commands.h"
#include "mailrobot/mail_exchange.h"
#include "mailrobot/vmime_transport.h"
#include "program/help_text.h"
#include "program/operator_log.h"
#include "program/program_folder.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

namespace nimbra::day {

using program::Answer;
using program::BottomTab;
using program::OperatorLog;
using program::ProgramFolder;
using program::Settings;
using program::Shell;
using program::commandHelpLines;
namespace questions = program::questions;

namespace {

mailrobot::TlsMode tlsMode(int setting)
{
    switch (setting) {
    case 1:
        return mailrobot::TlsMode::StartTls;
    case 2:
        return mailrobot::TlsMode::Implicit;
    default:
        return mailrobot::TlsMode::None;
    }
}

} // namespace

mailrobot::MailSettings mailSettingsFrom(const Settings& settings)
{
    const auto& m = settings.mailRobot;
    mailrobot::MailSettings s;
    s.email = m.email;
    s.password = m.pwd;
    s.pop3 = {m.pop3, m.Pop3Port, tlsMode(m.Pop3Tls)};
    s.smtp = {m.smtp, m.SmtpPort, tlsMode(m.SmtpTls)};
    s.smtpAuth = m.SmtpAuth;
    s.recipients = m.Address;
    s.acceptCommands = m.AcceptCommands;
    s.internetConnect = settings.main.InternetConnect;
    s.connectionName = settings.main.ConnectionName;
    return s;
}

// The session's view of the window.
class MailSession::Host : public mailrobot::MailSessionHost {
public:
    explicit Host(MailSession& session) : s_(session) {}

    void writeLog(std::string_view text) override { s_.shell_.writeLog(text); }
    void writeLogPlain(std::string_view text) override { s_.shell_.writeLogPlain(text); }
    void setMailStatus(std::string_view text) override { s_.shell_.setMailStatus(text); }
    void processPendingEvents() override { s_.shell_.processPendingEvents(); }
    void showMailTab() override { s_.shell_.showTab(BottomTab::MailRobot); }
    void dialInternet(const std::string& name) override { s_.hooks_.dialInternet(name); }
    void hangUpInternet() override { s_.hooks_.hangUpInternet(); }
    std::vector<std::string> logLines() const override { return s_.log_.lines(); }
    void runMailCommands(const std::vector<std::string>& lines) override { s_.RunMailCommands(lines); }

private:
    MailSession& s_;
};

MailSession::MailSession(Shell& shell, const OperatorLog& log, DayTables& data, Hooks hooks)
    : shell_(shell), log_(log), data_(data), hooks_(std::move(hooks)),
      library_(std::make_unique<mailrobot::VmimeMailLibrary>())
{
}

MailSession::~MailSession() = default;

void MailSession::setLibrary(std::unique_ptr<mailrobot::MailLibrary> library)
{
    library_ = std::move(library);
}

void MailSession::RunMailSession()
{
    if (running_) {
        shell_.writeLog("Mail Robot уже работает");
        return;
    }
    running_ = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};

    for (;;) {
        // Once the window has closed no session starts, a repeat neither.
        if (shell_.closing())
            return;
        auto& robot = shell_.settings().mailRobot;
        if (!robot.Active && !shell_.runState().MailRobotSwitch) {
            if (shell_.AskTimed(questions::EnableMailRobot) == Answer::No || shell_.closing())
                return;
            robot.Active = true;
            shell_.settingsChanged();
        }
        const mailrobot::MailSettings settings = mailSettingsFrom(shell_.settings());
        const ProgramFolder& folder = shell_.folder();
        Host host(*this);
        mailrobot::MailExchange exchange(settings, {folder.root(), folder.outbox(), folder.sent()}, *library_, host);
        if (exchange.run())
            return;
        // The question takes its default when the window closes while it is
        // open: that is no agreement to run again.
        if (shell_.closing() || shell_.AskTimed(questions::RestartMailRobot) != Answer::Yes || shell_.closing())
            return;
    }
}

void MailSession::RunMailCommands(const std::vector<std::string>& lines)
{
    const ProgramFolder& folder = shell_.folder();
    mailrobot::MailCommandContext context{data_.database(), data_.subscribers(), folder.root(), folder.outbox(),
                                          commandHelpLines(), shell_};
    mailrobot::RunMailCommands(lines, context);
}

} // namespace nimbra::day
