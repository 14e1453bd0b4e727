/*
 * Gives a test a pseudo-terminal pair standing in for a serial line. The program under test opens
 * the slave side by path, either the device or a symlink to it, while the test talks through the
 * master side with write, read and readUntil. The constructor opens both ends non-blocking and
 * puts the slave into raw mode. hangUp closes both ends and removes the symlink, and
 * resetAfterProgramGone clears exclusive mode and pending data so the line can be reused.
 */
#include "pseudo_terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace nimbra::peers {

namespace {

[[noreturn]] void fail(const char* what)
{
    // errno is read when the exception is built, so fail must be called right after the call that
    // failed.
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

PseudoTerminal::PseudoTerminal(std::string linkPath) : link_(std::move(linkPath))
{
    // grantpt and unlockpt must succeed before the slave can be opened. Because the master is
    // non-blocking, the reads and writes below wait with poll.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        fail("pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        fail("ptsname");
    slaveName_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0)
        fail("slave side");
    // cfmakeraw turns off echo, line editing and character translation, so bytes pass through
    // unchanged in both directions.
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    path_ = slaveName_;
    if (!link_.empty()) {
        ::unlink(link_.c_str());
        if (::symlink(slaveName_.c_str(), link_.c_str()) != 0)
            fail("symlink");
        path_ = link_;
    }
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
}

void PseudoTerminal::hangUp()
{
    if (!link_.empty())
        ::unlink(link_.c_str());
    link_.clear();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    // Setting both descriptors to -1 and clearing link_ makes a second call, such as the
    // destructor's after an explicit hangUp, do nothing.
    slave_ = master_ = -1;
}

void PseudoTerminal::resetAfterProgramGone()
{
    // TIOCNXCL clears exclusive mode and tcflush discards queued input and output. Then the master
    // is drained, and because it is non-blocking the loop ends as soon as nothing is left.
    if (slave_ >= 0) {
        ::ioctl(slave_, TIOCNXCL);
        ::tcflush(slave_, TCIOFLUSH);
    }
    char buffer[4096];
    while (master_ >= 0 && ::read(master_, buffer, sizeof buffer) > 0) {
    }
}

void PseudoTerminal::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // A full buffer (EAGAIN), an interrupt or a zero-byte write waits up to 100 ms for room,
        // then tries again with the rest.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            fail("write to line");
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

std::string PseudoTerminal::read(std::chrono::milliseconds limit, std::chrono::milliseconds quiet)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return got;
        pollfd p{master_, POLLIN, 0};
        // Before anything arrives, the loop keeps waiting until limit. After that, a pause of
        // quiet ends the read: with limit 2000 ms and quiet 200 ms, it returns 200 ms after the
        // last byte.
        const int wait = static_cast<int>(std::min(left, quiet).count());
        if (::poll(&p, 1, wait) <= 0) {
            if (!got.empty())
                return got;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string PseudoTerminal::readUntil(std::string_view text, std::chrono::milliseconds limit)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    // Stops as soon as text appears anywhere in what was collected and returns all of it, which
    // may include bytes after text. On timeout it returns whatever was collected.
    while (got.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

} // namespace nimbra::peers
