// The dial-up Internet connection of a run or a mail session: a named pppd
// peer brought up with `pon NAME` and taken down with `poff NAME`.
//
// Both programs are started directly (no shell), the peer name as one
// argument. Whether the connection really came up is not checked: a failed
// connection shows up later as a page that did not load or a failed mail
// session. Without pppd's scripts the two operations only log their lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
    };

    // `yield` lets pending window events run while a helper program runs.
    InternetConnection(LogSink& log, std::function<void()> yield, Programs programs = {});

    // Logs "Выход в интернет (соединение: NAME)", starts `pon NAME`, logs
    // "Готово". Returns the connection number (1 after a started dial, 0 when
    // nothing could be started), which the caller keeps.
    std::uint32_t DialInternet(const std::string& name);
    // Logs "Отключение от интернет", starts `poff NAME` for the name last
    // dialled, logs "Готово".
    void HangUpInternet(std::uint32_t connection);

    // How long a helper program is awaited before it is left to itself.
    void setWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }

private:
    // Runs `program` with `arguments`; false (with a log line) when it cannot be started.
    bool run(const std::filesystem::path& program, const char* what, const std::vector<std::string>& arguments);
    std::optional<std::filesystem::path> find(const std::filesystem::path& configured, const char* name);
    void reapUnfinished();
    static std::vector<std::filesystem::path> searchFolders();

    LogSink& log_;
    std::function<void()> yield_;
    Programs programs_;
    std::string dialledName_;
    std::chrono::milliseconds waitLimit_{60000};
    bool missingLogged_ = false;
    std::vector<int> unfinished_;  // helper programs left running (process ids)
};

} // namespace nimbra::day
