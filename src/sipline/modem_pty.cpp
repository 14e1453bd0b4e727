#include "modem_pty.h"

#include "common/fax_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace nimbra::sip {

ModemPty::ModemPty()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        const int error = errno;
        if (master_ >= 0)
            ::close(master_);
        throw fax::FaxError(-error, "cannot make the line's modem device");
    }
    slaveName_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        const int error = errno;
        ::close(master_);
        throw fax::FaxError(-error, "cannot open the line's modem device " + slaveName_);
    }
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
}

ModemPty::~ModemPty()
{
    ::close(slave_);
    ::close(master_);
}

std::size_t ModemPty::read(std::uint8_t* into, std::size_t size)
{
    const ssize_t n = ::read(master_, into, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t ModemPty::write(const std::uint8_t* from, std::size_t size)
{
    const ssize_t n = ::write(master_, from, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace nimbra::sip
