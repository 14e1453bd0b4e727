// The real program, started on a temporary program folder under the offscreen
// platform, as a service manager or an operator would start it.
#include "common/cp1251.h"
#include "program/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace nimbra::app {
namespace {

using program::testing::readBytes;
using program::testing::TempHome;
using program::testing::writeBytes;

const QString kProgram = QStringLiteral(NIMBRA_BINARY_DIR "/nimbra");

struct Program {
    TempHome home;
    QProcess process;

    void start(const QStringList& args, bool withDisplaySetting = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (withDisplaySetting) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
        process.setProcessEnvironment(env);
        process.start(kProgram, QStringList{"--home", QString::fromStdString((home / "nimbra").string())} + args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    // Waits until the start-up has made the mail folders (its last step).
    void waitForStartUp()
    {
        for (int i = 0; i < 200 && !std::filesystem::exists(home / "nimbra" / "MailRobot" / "SENT"); ++i)
            QThread::msleep(25);
        ASSERT_TRUE(std::filesystem::exists(home / "nimbra" / "MailRobot" / "SENT"));
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    void expectCleanExit(int withinMs = 10000)
    {
        ASSERT_TRUE(process.waitForFinished(withinMs)) << "still running";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    std::string log() const { return cp1251ToUtf8(readBytes(home / "nimbra" / "NMLogLast.txt")); }
    std::vector<std::filesystem::path> outbox() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "nimbra" / "MailRobot" / "OUTBOX"))
            files.push_back(e.path());
        return files;
    }
};

TEST(Program, StopsOnASignalLikeAnOrdinaryClose)
{
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        Program p;
        p.start({});
        p.waitForStartUp();
        p.signal(number);
        p.expectCleanExit();

        EXPECT_TRUE(std::filesystem::exists(p.home / "nimbra" / "Nimbra.ini"));
        const std::string bytes = readBytes(p.home / "nimbra" / "NMLogLast.txt");
        EXPECT_FALSE(isValidUtf8(bytes)); // Windows-1251 Cyrillic
        EXPECT_TRUE(bytes.ends_with(utf8ToCp1251(" Завершение работы Nimbra\r\n")));
        EXPECT_NE(p.log().find(" Nimbra запущен\r\n"), std::string::npos);
        EXPECT_EQ(p.log().find("Запущена работа"), std::string::npos); // nothing started by itself
        EXPECT_TRUE(p.outbox().empty());                      // the mail robot is off
    }
}

TEST(Program, AutorunStartsARunAndAnActiveMailRobotGetsTheLog)
{
    Program p;
    std::filesystem::create_directory(p.home / "nimbra");
    // Pages from a loopback port nobody listens on: the run must not reach the Internet.
    writeBytes(p.home / "nimbra" / "Nimbra.ini",
               "[main]\r\nUrl=http://127.0.0.1:9/weather\r\n[Currency]\r\nUrl=http://127.0.0.1:9/rates\r\n"
               "[MailRobot]\r\nActive=1\r\n");
    p.start({"/autorun"});
    p.waitForStartUp();
    // The start timer fires after a second, "Запустить информер?" takes its
    // default after five more; then the run is in its download wait.
    QThread::msleep(8000);
    p.signal(SIGTERM);
    p.expectCleanExit();
    EXPECT_NE(p.log().find("Обработан ключ командной строки /AUTORUN\r\n"), std::string::npos);
    EXPECT_NE(p.log().find("Запущена работа, попытка номер 1\r\n"), std::string::npos);
    const auto files = p.outbox();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().ends_with(" NMLogPrev.txt"));
    EXPECT_EQ(files[0].filename().string().size(), std::string("14-12-2026 18-05 NMLogPrev.txt").size());
    EXPECT_EQ(readBytes(files[0]), readBytes(p.home / "nimbra" / "NMLogLast.txt"));
}

// /MAILROBOT (one session, then close) runs against real mail servers in
// app_mail_tests (mail_session_test.cpp).

TEST(Program, WithoutADisplayItRunsUnseenAndLogsToStandardErrorInUtf8)
{
    Program p;
    p.start({}, false);
    p.waitForStartUp();
    p.signal(SIGTERM);
    p.expectCleanExit();
    const std::string err = p.process.readAllStandardError().toStdString();
    EXPECT_TRUE(isValidUtf8(err));
    for (const char* line : {" Nimbra запущен\n", " Создаётся таблица CallList\n", " Завершение работы Nimbra\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in:\n" << err;
}

TEST(Program, HelpAndUsageErrorsNeedNoDisplay)
{
    QProcess help;
    help.start(kProgram, {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* sw : {"/AUTORUN", "/GETHTML", "/MAILROBOT", "--home"})
        EXPECT_TRUE(text.contains(QLatin1String(sw))) << sw;

    QProcess wrong;
    wrong.start(kProgram, {"--hme", "/tmp"});
    ASSERT_TRUE(wrong.waitForFinished(10000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.readAllStandardError()).contains(QStringLiteral("--hme")));
}

} // namespace
} // namespace nimbra::app
