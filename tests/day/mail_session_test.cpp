// The mail robot on the main window and in the real program, against dovecot
// and aiosmtpd on loopback: the questions around a session, the "TEST"
// button, the mail settings of the tab and /MAILROBOT.
#include "app/data/data_controller.h"
#include "app/main_window.h"
#include "app/tabs/commands_tab.h"
#include "app/tabs/mail_robot_tab.h"
#include "app/timed_prompt.h"
#include "common/cp1251.h"
#include "data/database.h"
#include "data/table_preparation.h"
#include "day/mail_session.h"
#include "peers/mail_servers.h"
#include "program/temp_home.h"
#include "test_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbra::app {

using day::mailSettingsFrom;
using program::Answer;

namespace {

using program::testing::readBytes;
using program::testing::TempHome;
using program::testing::writeBytes;

std::string commandMessage(const std::string& subject, const std::string& body)
{
    return "From: boss@example.com\r\nSubject: " + subject
           + "\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           + utf8ToCp1251(body);
}

// The settings file of a program folder whose mail robot talks to the servers.
std::string mailIni(int pop3Port, int smtpPort, bool active)
{
    return "[MailRobot]\r\nActive=" + std::string(active ? "1" : "0")
           + "\r\nemail=robot@example.com\r\npop3=127.0.0.1\r\nsmtp=127.0.0.1\r\npwd=secret\r\nAdrCount=1\r\n"
             "Address1=boss@example.com\r\nPop3Port="
           + std::to_string(pop3Port) + "\r\nSmtpPort=" + std::to_string(smtpPort) + "\r\n";
}

struct Servers {
    TempHome home;
    peers::Pop3Server pop3{home / "pop3", {}};
    peers::SmtpServer smtp{home / "smtp", {}};
};

struct Window {
    TempHome home;
    std::unique_ptr<MainWindow> window;

    explicit Window(const std::string& ini = {}, std::vector<std::string> args = {})
    {
        if (!ini.empty())
            writeBytes(home / "Nimbra.ini", utf8ToCp1251(ini));
        window = std::make_unique<MainWindow>(testing::testWindowOptions(home.path(), home.path(), std::move(args)));
        window->prompt()->setTickInterval(5); // questions left alone time out quickly
    }
    MainWindow* operator->() const { return window.get(); }

    void addSubscriber(const std::string& phone, bool active)
    {
        auto& view = window->data().subscribers();
        auto row = view.newRecord();
        data::setRecordValue(row, "PHONE", phone);
        data::setRecordValue(row, "ACTIVE", active);
        view.append(row);
    }
    std::string active(const std::string& phone)
    {
        return window->data().database().queryValue("select Active from UserList where Phone = ?", {phone}).toText();
    }
    int logged(const std::string& text) const
    {
        int n = 0;
        for (const auto& line : window->log().lines())
            n += line.ends_with(" " + text);
        return n;
    }
};

// Answers the timed questions as they come: each entry is the question
// expected and the button to press.
class Answerer {
public:
    Answerer(MainWindow& w, std::vector<std::pair<std::string, Answer>> script) : w_(w), script_(std::move(script))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    std::vector<std::string> asked;

private:
    void poll()
    {
        TimedPrompt* p = w_.prompt();
        if (!p->isVisible() || next_ >= script_.size())
            return;
        asked.push_back(p->questionLabel()->text().toStdString());
        const auto& [question, answer] = script_[next_++];
        EXPECT_EQ(asked.back(), question);
        (answer == Answer::Yes ? p->yesButton() : p->noButton())->click();
    }

    MainWindow& w_;
    std::vector<std::pair<std::string, Answer>> script_;
    size_t next_ = 0;
    QTimer timer_;
};

} // namespace

TEST(MailRobotWindow, TheTestButtonRunsItsLineOnTheTables)
{
    Window w;
    w.addSubscriber("64-01-10", false);
    w->commandsTab()->testButton()->click();
    EXPECT_EQ(w.active("64-01-10"), "1");
    EXPECT_EQ(w.logged("Обработка команды >active 64-01-10<"), 1);
    EXPECT_EQ(w.logged("изменено 1 записей"), 1);
}

TEST(MailRobotWindow, AnInactiveRobotIsSwitchedOnOnlyWhenTheOperatorAgrees)
{
    Servers s;
    Window w(mailIni(s.pop3.port(), s.smtp.port(), false));
    w.addSubscriber("12-34-56", true);
    s.pop3.deliver(commandMessage("SECRET", "-ACTIVE 12-34-56\r\n"));
    {
        Answerer no(*w.window, {{"Mail Robot неактивен. Включить опцию?", Answer::No}});
        w->RunMailSession();
        EXPECT_EQ(no.asked.size(), 1u);
    }
    EXPECT_EQ(w.logged("Запущен MailRobot"), 0);
    EXPECT_FALSE(w->mailRobotTab()->active->isChecked());

    Answerer yes(*w.window, {{"Mail Robot неактивен. Включить опцию?", Answer::Yes}});
    w->RunMailSession();
    EXPECT_TRUE(w->mailRobotTab()->active->isChecked());
    EXPECT_TRUE(w->settings().mailRobot.Active);
    EXPECT_EQ(w.logged("Запущен MailRobot"), 1);
    EXPECT_EQ(w.active("12-34-56"), "0");
    EXPECT_EQ(s.smtp.received().size(), 1u);
    EXPECT_EQ(w->mailRobotTab()->status->text(), QStringLiteral("Готово"));
    EXPECT_EQ(w->bottomTabs()->currentWidget(), w->mailRobotTab());
    EXPECT_FALSE(w->mailSession().isRunning());
}

TEST(MailRobotWindow, AFailedSessionRunsAgainWhileTheOperatorAgrees)
{
    Servers s;
    Window w(mailIni(peers::unusedPort(), s.smtp.port(), true));
    Answerer answers(*w.window, {{"Ошибки при работе с почтой. Перезапустить MailRobot?", Answer::Yes},
                                 {"Ошибки при работе с почтой. Перезапустить MailRobot?", Answer::No}});
    w->RunMailSession();
    EXPECT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(w.logged("Запущен MailRobot"), 2);
    EXPECT_EQ(w.logged("Неудачная почтовая сессия"), 2);
    // POP3 is down, yet both sessions mailed the log.
    EXPECT_EQ(s.smtp.received().size(), 2u);

    // Once the window has closed, no session starts (and none runs again).
    w->close();
    w->RunMailSession();
    EXPECT_EQ(w.logged("Запущен MailRobot"), 2);
}

TEST(MailRobotWindow, PortsAndTlsAreSettingsOfTheTab)
{
    Window w("[MailRobot]\r\nPop3Port=0\r\nSmtpPort=587\r\nPop3Tls=9\r\nSmtpTls=1\r\nSmtpAuth=1\r\n");
    const auto& m = w->settings().mailRobot;
    EXPECT_EQ(m.Pop3Port, 1);  // clamped into 1..65535
    EXPECT_EQ(m.Pop3Tls, 2);   // clamped into 0..2
    EXPECT_EQ(w->mailRobotTab()->smtpPort->value(), 587);
    EXPECT_EQ(w->mailRobotTab()->smtpTls->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_TRUE(w->mailRobotTab()->smtpAuth->isChecked());
    const auto mail = mailSettingsFrom(w->settings());
    EXPECT_EQ(mail.pop3.tls, mailrobot::TlsMode::Implicit);
    EXPECT_EQ(mail.smtp.tls, mailrobot::TlsMode::StartTls);
    EXPECT_EQ(mail.smtp.port, 587);
    EXPECT_TRUE(mail.smtpAuth);

    // Choosing TLS from the start moves a port at its plain default to the secure one.
    Window fresh;
    auto* tab = fresh->mailRobotTab();
    EXPECT_EQ(tab->pop3Port->value(), 110);
    EXPECT_EQ(tab->smtpPort->value(), 25);
    tab->pop3Tls->setCurrentIndex(2);
    emit tab->pop3Tls->activated(2);
    EXPECT_EQ(fresh->settings().mailRobot.Pop3Tls, 2);
    EXPECT_EQ(fresh->settings().mailRobot.Pop3Port, 995);
    tab->pop3Tls->setCurrentIndex(1);
    emit tab->pop3Tls->activated(1);
    EXPECT_EQ(fresh->settings().mailRobot.Pop3Port, 110);
}

// The real program with /MAILROBOT: one session, then it closes by itself
// and leaves its log in the outgoing folder for the next session.
TEST(MailRobotProgram, TheMailRobotSwitchRunsOneSessionAndCloses)
{
    Servers s;
    TempHome home;
    const auto folder = home / "nimbra";
    std::filesystem::create_directories(folder);
    {
        data::Database db(folder);
        NullLog quiet;
        data::PrepareTables(db, 30, quiet);
        db.execute("insert into UserList(UIN, Phone, Active) values(1, '12-34-56', FALSE)");
    }
    writeBytes(folder / "Nimbra.ini", mailIni(s.pop3.port(), s.smtp.port(), false));
    s.pop3.deliver(commandMessage("secret", "ACTIVE 12-34-56\r\n"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(NIMBRA_BINARY_DIR "/nimbra"),
                  {"--home", QString::fromStdString(folder.string()), "/AUTORUN", "/MAILROBOT"});
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    const std::string log = cp1251ToUtf8(readBytes(folder / "NMLogLast.txt"));
    EXPECT_NE(log.find(" Запущен MailRobot\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Пароль совпал\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Неудачная почтовая сессия"), std::string::npos) << log;
    EXPECT_EQ(log.find("Запущена работа"), std::string::npos) << log; // no run with /MAILROBOT
    {
        data::Database db(folder, data::Database::Access::ReadOnly);
        EXPECT_EQ(db.queryValue("select Active from UserList where Phone = '12-34-56'").toText(), "1");
    }
    ASSERT_EQ(s.smtp.received().size(), 1u);
    EXPECT_TRUE(s.pop3.messages().empty());
    std::vector<std::string> outbox;
    for (const auto& e : std::filesystem::directory_iterator(folder / "MailRobot" / "OUTBOX"))
        outbox.push_back(e.path().filename().string());
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_TRUE(outbox[0].ends_with(" NMLogPrev.txt"));
}

} // namespace nimbra::app
