// The modem's lock file: what the port does with the locks other serial
// programs (and other ports) leave in the lock folder, on pseudo-terminals.
#include "faxsend/com_port.h"
#include "faxsend/port_lock.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"
#include "peers/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nimbra::fax;
using nimbra::peers::PseudoTerminal;

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "nimbra-lock-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string lockText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return text;
}

// A process that runs until the test ends, and the id of one that has ended.
struct OtherProcesses {
    pid_t live = -1;
    pid_t gone = -1;
    OtherProcesses()
    {
        live = ::fork();
        if (live == 0) {
            ::pause();
            ::_exit(0);
        }
        gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
    }
    ~OtherProcesses()
    {
        ::kill(live, SIGKILL);
        ::waitpid(live, nullptr, 0);
    }
};

} // namespace

TEST(PortLock, LockFilesLeftByOthers)
{
    OtherProcesses others;
    const auto binary = [](pid_t pid) { return std::string(reinterpret_cast<const char*>(&pid), 4); };
    struct Case {
        const char* what;
        std::function<std::string()> content; // of the lock file before opening; null: none
        bool opens;
        pid_t namedHolder;                     // in the error, when refused
    } cases[] = {
        {"no lock file", nullptr, true, 0},
        {"the lock of a process that has ended", [&] { return lockText(others.gone); }, true, 0},
        {"a lock without a process id", [] { return std::string("garbage\n"); }, true, 0},
        {"the lock of a running process", [&] { return lockText(others.live); }, false, others.live},
        {"a running process's lock in binary form", [&] { return binary(others.live); }, false, others.live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder locks;
        PseudoTerminal line;
        const fs::path lockFile = locks.path / PortLock::fileName(line.path());
        std::string before;
        if (c.content) {
            before = c.content();
            writeFile(lockFile, before);
        }
        ComPort port;
        port.SetComDevice(line.path());
        port.SetLockFolder(locks.path);
        if (c.opens) {
            port.SetOpen(true);
            EXPECT_EQ(readFile(lockFile), lockText(::getpid()));
            port.SetOpen(false);
            EXPECT_FALSE(fs::exists(lockFile));
        } else {
            try {
                port.SetOpen(true);
                ADD_FAILURE() << "opened a port locked by process " << c.namedHolder;
            } catch (const FaxError& e) {
                EXPECT_EQ(e.code(), ecAlreadyOpen);
                EXPECT_NE(std::string(e.what()).find("занят процессом " + std::to_string(c.namedHolder)),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(port.Open());
            EXPECT_EQ(readFile(lockFile), before);
        }
        // Nothing but the lock file is ever left in the folder.
        for (const auto& entry : fs::directory_iterator(locks.path))
            EXPECT_EQ(entry.path(), lockFile);
    }
}

TEST(PortLock, AStaleLockIsRemovedOnlyIfNoOtherProgramHasTakenItsPlace)
{
    OtherProcesses others;
    TempFolder locks;
    const fs::path lockFile = locks.path / "LCK..ttyS0";
    const auto identity = [](const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return PortLock::FileIdentity{st.st_dev, st.st_ino};
    };

    // The lock of a program that has ended, as it was read...
    writeFile(lockFile, lockText(others.gone));
    const PortLock::FileIdentity stale = identity(lockFile);
    // ... and the lock another program made in its place before the stale
    // one was removed (the old file kept under another name, so that its
    // inode cannot come back).
    ASSERT_EQ(::link(lockFile.c_str(), (locks.path / "old").c_str()), 0);
    writeFile(locks.path / "new", lockText(others.live));
    ASSERT_EQ(::rename((locks.path / "new").c_str(), lockFile.c_str()), 0);

    errno = 0;
    EXPECT_FALSE(PortLock::removeIfUnchanged(lockFile, stale));
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(readFile(lockFile), lockText(others.live));
    EXPECT_FALSE(PortLock::removeIfUnchanged(lockFile, PortLock::FileIdentity{}));
    EXPECT_TRUE(fs::exists(lockFile));

    // The file that was read goes; one that is gone already is no error to hide.
    EXPECT_TRUE(PortLock::removeIfUnchanged(lockFile, identity(lockFile)));
    EXPECT_FALSE(fs::exists(lockFile));
    errno = 0;
    EXPECT_FALSE(PortLock::removeIfUnchanged(lockFile, stale));
    EXPECT_EQ(errno, ENOENT);
}

TEST(PortLock, TwoSendersOnOneLine)
{
    TempFolder locks;
    // The second sender names the line by a symbolic link: the lock is the
    // device's, whatever it is called.
    PseudoTerminal line((locks.path / "modem").string());
    ASSERT_EQ(PortLock::fileName(line.path()), PortLock::fileName(line.slaveName()));
    const fs::path lockFile = locks.path / PortLock::fileName(line.slaveName());
    ComPort first, second;
    first.SetComDevice(line.slaveName());
    second.SetComDevice(line.path());
    for (ComPort* port : {&first, &second})
        port->SetLockFolder(locks.path);

    first.SetOpen(true);
    EXPECT_EQ(readFile(lockFile), lockText(::getpid()));
    try {
        second.SetOpen(true);
        FAIL() << "a locked line opened twice";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecAlreadyOpen);
        EXPECT_NE(std::string(e.what()).find(lockFile.string()), std::string::npos) << e.what();
    }
    // The refused port leaves the first one's lock alone.
    EXPECT_EQ(readFile(lockFile), lockText(::getpid()));
    first.SetOpen(false);
    EXPECT_FALSE(fs::exists(lockFile));
    second.SetOpen(true);
    EXPECT_TRUE(fs::exists(lockFile));
    second.SetOpen(false);
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST(PortLock, WithoutALockFolderThePortOpensAndSaysSoOnce)
{
    PseudoTerminal line;
    ComPort port;
    port.SetComDevice(line.path());
    port.SetLockFolder("/nonexistent/lock");
    std::vector<std::string> said;
    port.WriteLog = [&](const std::string& text) { said.push_back(text); };
    for (int i = 0; i < 2; ++i) {
        port.SetOpen(true);
        EXPECT_TRUE(port.Open());
        port.SetOpen(false);
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("без файла блокировки"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("/nonexistent/lock"), std::string::npos) << said[0];
}

TEST(PortLock, ALockNeverReleasedGoesWhenTheProgramExits)
{
    TempFolder locks;
    PseudoTerminal line;
    const fs::path lockFile = locks.path / PortLock::fileName(line.path());
    const pid_t child = ::fork();
    if (child == 0) {
        static PortLock* lock = new PortLock; // never released: the program just ends
        const bool taken = lock->acquire(line.path(), locks.path) == PortLock::Taken && fs::exists(lockFile);
        std::exit(taken ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(lockFile));
}
