// The real program as a child process of an end-to-end test: started on a
// program folder under the offscreen platform, at a faked wall-clock time when
// asked (libfaketime preloaded into the program alone, so its process id is
// the program's own; the monotonic clock stays real, so timers, the fax
// layer's ticks and timed questions run at their normal pace), with its
// operator log read line by line from standard error, where the offscreen
// program writes it in UTF-8.
//
//   ProgramRun p;
//   ProgramRun::Environment env;
//   env.fakeTime = "2026-12-14 08:00:00";
//   p.start(folder, {"/GETHTML"}, env);
//   ASSERT_TRUE(p.waitForLog("Подготовка факса завершена", 120000));
//   ASSERT_TRUE(p.waitForExit(60000));
#pragma once

#include "common/cp1251.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nimbra::app::testing {

class ProgramRun {
public:
    struct Environment {
        std::string fakeTime;                 // "YYYY-MM-DD hh:mm:ss": the clock starts there; empty: real time
        std::filesystem::path lockFolder;     // NIMBRA_LOCK_DIR for the modem's lock files; empty: unset
        std::filesystem::path userHome;       // HOME and the XDG folders; empty: the program folder's parent
        std::filesystem::path pathFirst;      // a folder put first on PATH (stand-ins of system programs)
    };

    ~ProgramRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    void start(const std::filesystem::path& folder, const QStringList& args, const Environment& e = {})
    {
        lines_.clear();
        partial_.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const std::filesystem::path user = e.userHome.empty() ? folder.parent_path() : e.userHome;
        env.insert("HOME", QString::fromStdString(user.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((user / "config").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(user.string()));
        if (!e.fakeTime.empty()) {
            env.insert("LD_PRELOAD", NIMBRA_LIBFAKETIME);
            env.insert("FAKETIME", QString::fromStdString("@" + e.fakeTime));
            env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        }
        if (!e.lockFolder.empty())
            env.insert("NIMBRA_LOCK_DIR", QString::fromStdString(e.lockFolder.string()));
        if (!e.pathFirst.empty())
            env.insert("PATH", QString::fromStdString(e.pathFirst.string()) + ":" + env.value("PATH"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(QStringLiteral(NIMBRA_BINARY_DIR "/nimbra"),
                       QStringList{"--home", QString::fromStdString(folder.string())} + args);
        started_ = process_.waitForStarted(10000);
    }

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }

    // Every line written to standard error so far (UTF-8, without the line end).
    const std::vector<std::string>& lines()
    {
        pump();
        return lines_;
    }
    // The operator log's lines among them: those starting with a date and time
    // ("14.12.2026 8:00:07 ...").
    std::vector<std::string> logLines()
    {
        std::vector<std::string> log;
        for (const auto& line : lines())
            if (isLogLine(line))
                log.push_back(line);
        return log;
    }
    static bool isLogLine(const std::string& line)
    {
        return line.size() > 11 && line[2] == '.' && line[5] == '.' && line[10] == ' ';
    }
    // The message of a log line: what follows its date and time.
    static std::string message(const std::string& line)
    {
        const std::size_t time = line.find(' ', 11);
        return isLogLine(line) && time != std::string::npos ? line.substr(time + 1) : std::string();
    }
    // The number of log lines so far whose message starts with `text`.
    int countLog(const std::string& text)
    {
        int n = 0;
        for (const auto& line : lines())
            n += message(line).starts_with(text);
        return n;
    }

    // Waits until the `count`-th log line whose message starts with `text`
    // has arrived; false when the program ends or `ms` pass first.
    bool waitForLog(const std::string& text, int ms, int count = 1)
    {
        return QTest::qWaitFor(
                   [&] { return countLog(text) >= count || process_.state() == QProcess::NotRunning; }, ms)
               && countLog(text) >= count;
    }
    // Waits (keeping the test's own event loop running) until `condition`
    // holds; false when the program ends or `ms` pass first.
    bool waitUntil(const std::function<bool()>& condition, int ms)
    {
        return QTest::qWaitFor([&] { return condition() || process_.state() == QProcess::NotRunning; }, ms)
               && condition();
    }
    bool waitForExit(int ms)
    {
        const bool ended = QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, ms);
        pump();
        return ended;
    }
    // Sends SIGKILL and reaps the process, so that its process id is free
    // again when this returns.
    bool killHard()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        return process_.waitForFinished(30000);
    }
    void terminate() { ::kill(static_cast<pid_t>(process_.processId()), SIGTERM); }

    // All of standard error, for failure messages.
    std::string errorText()
    {
        std::string text;
        for (const auto& line : lines())
            text += line + "\n";
        return text + partial_;
    }

private:
    void pump()
    {
        partial_ += process_.readAllStandardError().toStdString();
        std::size_t start = 0;
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
            lines_.push_back(partial_.substr(start, end - start));
        partial_.erase(0, start);
    }

    QProcess process_;
    bool started_ = false;
    std::vector<std::string> lines_;
    std::string partial_;
};

// The time of day of a log line in seconds ("14.12.2026 8:00:07 ..." gives
// 28807); -1 for another line.
inline int logSecondOfDay(const std::string& line)
{
    int h = 0, m = 0, s = 0;
    if (!ProgramRun::isLogLine(line) || std::sscanf(line.c_str() + 11, "%d:%d:%d", &h, &m, &s) != 3)
        return -1;
    return h * 3600 + m * 60 + s;
}

} // namespace nimbra::app::testing
