// The dial-up Internet connection of a run or a mail session: a named pppd
// peer brought up with `pon NAME updetach linkname NAME` and taken down with
// `poff NAME`.
//
// Both programs are started directly (no shell), the peer name as one
// argument. pon hands its arguments to pppd; with "updetach" pppd stays in
// the foreground until the link is up and then exits with status 0 (its
// daemon goes on holding the link), so the dial returns only for a link that
// is up. Any other status means the link did not come up; a dial still
// waiting after its time limit is stopped (pppd and what it started). With
// "linkname NAME" pppd writes its process id to /run/ppp-NAME.pid, which the
// hang-up watches: it returns once that pppd has let the line go, so the fax
// modem is free. Without pppd's scripts the two operations only log their
// lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbra {
class LogSink;
}

namespace nimbra::day {

class InternetConnection {
public:
    struct Programs {
        std::filesystem::path pon;   // empty: looked up on PATH, then /usr/bin and /usr/sbin
        std::filesystem::path poff;
        std::filesystem::path runFolder; // where pppd writes ppp-NAME.pid; empty: /run
    };

    // `yield` lets pending window events run while a helper program runs.
    InternetConnection(LogSink& log, std::function<void()> yield, Programs programs = {});

    // Logs "Выход в интернет (соединение: NAME)" and brings the link up.
    // Returns 1 with "Готово" once the link is up; 0 when it is not (no pon,
    // pppd's failure with its reason, the time-out, or a cancel), with a log
    // line saying why.
    std::uint32_t DialInternet(const std::string& name, std::chrono::seconds timeout = std::chrono::seconds(90));
    // Logs "Отключение от интернет", starts `poff NAME` for the name last
    // dialled, waits until that link's pppd has exited, logs "Готово".
    void HangUpInternet(std::uint32_t connection);

    // How long poff is awaited before it is left to itself.
    void setWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }
    // How long the hang-up waits for pppd to exit after poff.
    void setHangUpLimit(std::chrono::milliseconds limit) { hangUpLimit_ = limit; }
    // Asked while a dial waits: true stops it (the program is closing).
    void setCancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }

private:
    // Starts `program` with `arguments` in a process group of its own, its
    // output into `output` (a file descriptor, -1: none); nothing (with a
    // log line) when it cannot be started.
    std::optional<pid_t> start(const std::filesystem::path& program, const char* what,
                               const std::vector<std::string>& arguments, int output);
    // Runs `program` and waits for it, at most the wait limit.
    bool run(const std::filesystem::path& program, const char* what, const std::vector<std::string>& arguments);
    // Stops a dial that is still waiting: SIGTERM to its process group,
    // SIGKILL when it has not ended a few seconds later.
    void stop(pid_t pid);
    // The link's pppd (from its pid file), when it runs.
    std::optional<pid_t> linkProcess(const std::string& name) const;
    std::optional<std::filesystem::path> find(const std::filesystem::path& configured, const char* name);
    void reapUnfinished();
    static std::vector<std::filesystem::path> searchFolders();

    LogSink& log_;
    std::function<void()> yield_;
    std::function<bool()> cancel_;
    Programs programs_;
    std::string dialledName_;
    std::chrono::milliseconds waitLimit_{60000};
    std::chrono::milliseconds hangUpLimit_{15000};
    bool missingLogged_ = false;
    std::vector<int> unfinished_;  // helper programs left running (process ids)
};

} // namespace nimbra::day
