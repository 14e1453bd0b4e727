#include "internet_connection.h"

#include "common/log_sink.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace nimbra::day {

namespace fs = std::filesystem;

InternetConnection::InternetConnection(LogSink& log, std::function<void()> yield, Programs programs)
    : log_(log), yield_(std::move(yield)), programs_(std::move(programs))
{
}

std::uint32_t InternetConnection::DialInternet(const std::string& name)
{
    log_.writeLog("Выход в интернет (соединение: " + name + ")");
    std::uint32_t connection = 0;
    if (const auto pon = find(programs_.pon, "pon")) {
        if (run(*pon, "pon", {name})) {
            dialledName_ = name;
            connection = 1;
        }
    }
    log_.writeLog("Готово");
    return connection;
}

void InternetConnection::HangUpInternet(std::uint32_t connection)
{
    log_.writeLog("Отключение от интернет");
    if (connection != 0 && !dialledName_.empty()) {
        if (const auto poff = find(programs_.poff, "poff"))
            run(*poff, "poff", {dialledName_});
    }
    log_.writeLog("Готово");
}

// Collects helper programs that were left running earlier and have ended since.
void InternetConnection::reapUnfinished()
{
    std::erase_if(unfinished_, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

std::optional<fs::path> InternetConnection::find(const fs::path& configured, const char* name)
{
    std::vector<fs::path> candidates;
    if (!configured.empty())
        candidates.push_back(configured);
    else
        for (const auto& dir : searchFolders())
            candidates.push_back(dir / name);
    for (const auto& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    if (!missingLogged_) {
        missingLogged_ = true;
        log_.writeLog(std::string("Программа ") + name
                      + " не найдена (пакет ppp не установлен): соединение с интернетом не устанавливается");
    }
    return std::nullopt;
}

// PATH, then the folders pppd's scripts live in when PATH lacks them.
std::vector<fs::path> InternetConnection::searchFolders()
{
    std::vector<fs::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = list.find(':', start);
            const std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty())
                folders.emplace_back(dir);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    folders.emplace_back("/usr/bin");
    folders.emplace_back("/usr/sbin");
    return folders;
}

bool InternetConnection::run(const fs::path& program, const char* what, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    reapUnfinished();
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        log_.writeLog(std::string("Не удалось запустить ") + what + " (" + program.string() + "): " + std::strerror(error));
        return false;
    }
    // pon and poff hand the work to pppd and return at once; keep the window
    // alive meanwhile, and leave a program that hangs to itself.
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true; // its outcome is not ours to judge: pppd reports on its own
        if (std::chrono::steady_clock::now() >= deadline) {
            log_.writeLog(std::string(what) + " не завершился за отведённое время; ожидание прекращено");
            unfinished_.push_back(pid);
            return true;
        }
        if (yield_)
            yield_();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace nimbra::day
