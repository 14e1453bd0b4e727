#include "port_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace nimbra::fax {

namespace {

constexpr pid_t kMissing = -1;   // no lock file
constexpr pid_t kUnreadable = 0; // a lock file without a process id in it

// The process id a lock file names: ten characters of text, or (from old
// programs) four bytes of a binary number. `identity`, when given, receives
// the identity of the file that was read.
pid_t readHolder(const std::filesystem::path& file, PortLock::FileIdentity* identity = nullptr)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? kMissing : kUnreadable;
    if (identity) {
        struct stat st {};
        *identity = ::fstat(fd, &st) == 0 ? PortLock::FileIdentity{st.st_dev, st.st_ino} : PortLock::FileIdentity{};
    }
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return kUnreadable;
    const auto isText = [&] {
        return std::all_of(buf, buf + n, [](char c) { return c == ' ' || c == '\n' || (c >= '0' && c <= '9'); });
    };
    if (n == 4 && !isText()) {
        std::int32_t binary = 0;
        std::memcpy(&binary, buf, 4);
        return binary > 0 ? pid_t(binary) : kUnreadable;
    }
    buf[n] = '\0';
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    if (end == buf || pid <= 0 || pid > 0x7fffffffL)
        return kUnreadable;
    while (*end == ' ' || *end == '\n')
        ++end;
    return *end == '\0' ? pid_t(pid) : kUnreadable;
}

// As readHolder, giving a program that has just made its lock file a moment
// to write its process id into it.
pid_t readHolderSettled(const std::filesystem::path& file, PortLock::FileIdentity* identity)
{
    pid_t pid = readHolder(file, identity);
    for (int i = 0; i < 10 && pid == kUnreadable; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pid = readHolder(file, identity);
    }
    return pid;
}

bool running(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The lock files this process holds, so that a second port of the same
// process finds the device taken even though the file names a live process
// that is itself.
std::mutex heldGuard;
std::set<std::string> heldFiles;

bool heldHere(const std::filesystem::path& file)
{
    std::lock_guard guard(heldGuard);
    return heldFiles.count(file.string()) != 0;
}

// At exit, the locks of ports that were never closed (a program that ends
// without destroying its port) are removed all the same.
void releaseAllAtExit()
{
    std::lock_guard guard(heldGuard);
    for (const auto& file : heldFiles)
        if (readHolder(file) == ::getpid())
            ::unlink(file.c_str());
    heldFiles.clear();
}

void setHeldHere(const std::filesystem::path& file, bool held)
{
    std::lock_guard guard(heldGuard);
    static const bool registered = std::atexit(releaseAllAtExit) == 0;
    (void)registered;
    if (held)
        heldFiles.insert(file.string());
    else
        heldFiles.erase(file.string());
}

} // namespace

PortLock::PortLock(PortLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), holder_(other.holder_), holderFile_(std::move(other.holderFile_)),
      problem_(std::move(other.problem_))
{
}

PortLock& PortLock::operator=(PortLock&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
        holder_ = other.holder_;
        holderFile_ = std::move(other.holderFile_);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

std::filesystem::path PortLock::defaultFolder()
{
    const char* folder = std::getenv("NIMBRA_LOCK_DIR");
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/var/lock");
}

std::string PortLock::fileName(const std::string& devicePath)
{
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(devicePath, ec);
    if (ec)
        real = devicePath;
    std::string name = real.string();
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    else
        name = real.filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

PortLock::Result PortLock::acquire(const std::string& devicePath, const std::filesystem::path& folder)
{
    release();
    holder_ = 0;
    holderFile_.clear();
    problem_.clear();
    const std::filesystem::path file = folder / fileName(devicePath);

    // The process id goes into a file of our own first, which is then linked
    // to the lock's name in one step: whoever reads the lock reads it whole.
    std::string draft = (folder / ("LTMP." + std::to_string(::getpid()) + ".XXXXXX")).string();
    const int fd = ::mkstemp(draft.data());
    if (fd < 0) {
        problem_ = folder.string() + ": " + std::strerror(errno);
        return Unavailable;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool written = ::write(fd, text, size_t(length)) == length;
    ::fchmod(fd, 0644);
    ::close(fd);
    struct DraftRemover {
        const std::string& name;
        ~DraftRemover() { ::unlink(name.c_str()); }
    } removeDraft {draft};
    if (!written) {
        problem_ = draft + ": " + std::strerror(errno);
        return Unavailable;
    }

    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::link(draft.c_str(), file.c_str()) == 0) {
            path_ = file;
            setHeldHere(file, true);
            return Taken;
        }
        if (errno != EEXIST) {
            problem_ = file.string() + ": " + std::strerror(errno);
            return Unavailable;
        }
        FileIdentity read;
        const pid_t pid = readHolderSettled(file, &read);
        if (pid == kMissing)
            continue; // released meanwhile
        const bool live = pid == ::getpid() ? heldHere(file) : running(pid);
        if (live) {
            holder_ = pid;
            holderFile_ = file;
            return Busy;
        }
        // Stale: its process is gone (or it names no process at all). Only
        // that very file goes: a lock another program has put in its place
        // meanwhile is that program's.
        if (!removeIfUnchanged(file, read) && errno != ENOENT && errno != ESTALE) {
            problem_ = "устаревший файл блокировки " + file.string() + " не удаляется: " + std::strerror(errno);
            return Unavailable;
        }
    }
    problem_ = file.string() + ": файл блокировки меняется другими программами";
    return Unavailable;
}

bool PortLock::removeIfUnchanged(const std::filesystem::path& file, const FileIdentity& read)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return false; // errno ENOENT: gone already
    if (!read.valid() || st.st_dev != read.device || st.st_ino != read.inode) {
        errno = ESTALE; // replaced since it was read
        return false;
    }
    return ::unlink(file.c_str()) == 0;
}

void PortLock::release()
{
    if (path_.empty())
        return;
    if (readHolder(path_) == ::getpid())
        ::unlink(path_.c_str());
    setHeldHere(path_, false);
    path_.clear();
}

} // namespace nimbra::fax
