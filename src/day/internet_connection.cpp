#include "internet_connection.h"

#include "common/log_sink.h"
#include "common/printable_ascii.h"
#include "day/pppd_exit_status.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace nimbra::day {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
// How long a stopped dial may take to end before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

// The last line pppd wrote (what it says went wrong), as printable ASCII.
std::string lastWords(int output)
{
    if (output < 0)
        return {};
    const off_t size = ::lseek(output, 0, SEEK_END);
    const off_t from = size > 4096 ? size - 4096 : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    if (size <= 0 || ::pread(output, text.data(), text.size(), from) != static_cast<ssize_t>(text.size()))
        return {};
    std::string line;
    size_t end = text.size();
    while (end > 0 && line.empty()) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t first = start == std::string::npos ? 0 : start + 1;
        line = text.substr(first, end - first);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        end = start == std::string::npos ? 0 : start;
    }
    line = printableAscii(line);
    if (line.size() > 200)
        line = line.substr(0, 200) + "...";
    return line.empty() ? std::string() : "; pppd: \"" + line + "\"";
}

// True when the process has ended (a zombie holds nothing any more).
bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size()
           && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// A peer name that can stand in a file name of the run folder.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

} // namespace

InternetConnection::InternetConnection(LogSink& log, std::function<void()> yield, Programs programs)
    : log_(log), yield_(std::move(yield)), programs_(std::move(programs))
{
}

std::uint32_t InternetConnection::DialInternet(const std::string& name, std::chrono::seconds timeout)
{
    log_.writeLog("Выход в интернет (соединение: " + name + ")");
    const auto pon = find(programs_.pon, "pon");
    if (!pon) {
        log_.writeLog("Готово");
        return 0;
    }

    // pppd's words go to a file of our own: what it says when the link fails.
    const int output = ::memfd_create("pppd-output", MFD_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closeOutput{output};

    const auto pid = start(*pon, "pon", {name, "updetach", "linkname", name}, output);
    if (!pid)
        return 0;
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        if (done == *pid)
            break;
        if (done < 0 && errno != EINTR) {
            log_.writeLog("Соединение " + name + ": состояние pppd неизвестно (" + std::strerror(errno) + ")");
            return 0;
        }
        if (cancel_ && cancel_()) {
            stop(*pid);
            log_.writeLog("Соединение " + name + " прервано: программа завершается");
            return 0;
        }
        if (Clock::now() >= deadline) {
            stop(*pid);
            log_.writeLog("Соединение " + name + " не установлено за " + std::to_string(timeout.count())
                          + " сек, pppd остановлен" + lastWords(output));
            return 0;
        }
        if (yield_)
            yield_();
        std::this_thread::sleep_for(kPoll);
    }

    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        dialledName_ = name;
        log_.writeLog("Готово");
        return 1;
    }
    const std::string reason = WIFEXITED(status) ? pppdExitText(WEXITSTATUS(status))
                                                 : "pppd прерван сигналом " + std::to_string(WTERMSIG(status));
    log_.writeLog("Соединение " + name + " не установлено: " + reason + lastWords(output));
    return 0;
}

void InternetConnection::HangUpInternet(std::uint32_t connection)
{
    log_.writeLog("Отключение от интернет");
    if (connection != 0 && !dialledName_.empty()) {
        const std::optional<pid_t> pppd = linkProcess(dialledName_);
        if (const auto poff = find(programs_.poff, "poff"))
            run(*poff, "poff", {dialledName_});
        // poff only asks pppd to end; the modem is free once it has.
        if (pppd) {
            const auto deadline = Clock::now() + hangUpLimit_;
            while (!processGone(*pppd) && Clock::now() < deadline) {
                if (yield_)
                    yield_();
                std::this_thread::sleep_for(kPoll);
            }
            if (!processGone(*pppd))
                log_.writeLog("pppd соединения " + dialledName_ + " (процесс " + std::to_string(*pppd)
                              + ") не завершился за "
                              + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(hangUpLimit_).count())
                              + " сек");
        }
    }
    log_.writeLog("Готово");
}

std::optional<pid_t> InternetConnection::linkProcess(const std::string& name) const
{
    if (!plainName(name))
        return std::nullopt;
    const fs::path folder = programs_.runFolder.empty() ? fs::path("/run") : programs_.runFolder;
    std::ifstream file(folder / ("ppp-" + name + ".pid"));
    long pid = 0;
    if (!(file >> pid) || pid <= 1 || pid > 0x7fffffffL || processGone(static_cast<pid_t>(pid)))
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

void InternetConnection::stop(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM); // in case it has left its group
    const auto deadline = Clock::now() + kStopGrace;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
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

std::optional<pid_t> InternetConnection::start(const fs::path& program, const char* what,
                                               const std::vector<std::string>& arguments, int output)
{
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    reapUnfinished();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a dial that is stopped takes its connect script along.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        log_.writeLog(std::string("Не удалось запустить ") + what + " (" + program.string() + "): " + std::strerror(error));
        return std::nullopt;
    }
    return pid;
}

bool InternetConnection::run(const fs::path& program, const char* what, const std::vector<std::string>& arguments)
{
    const auto pid = start(program, what, arguments, -1);
    if (!pid)
        return false;
    // poff hands the work to pppd and returns at once; keep the window alive
    // meanwhile, and leave a program that hangs to itself.
    const auto deadline = Clock::now() + waitLimit_;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        if (done == *pid || (done < 0 && errno != EINTR))
            return true; // its outcome is not ours to judge: pppd reports on its own
        if (Clock::now() >= deadline) {
            log_.writeLog(std::string(what) + " не завершился за отведённое время; ожидание прекращено");
            unfinished_.push_back(*pid);
            return true;
        }
        if (yield_)
            yield_();
        std::this_thread::sleep_for(kPoll);
    }
}

} // namespace nimbra::day
