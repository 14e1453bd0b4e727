#include "serial_device.h"

#include "common/fax_codes.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace nimbra::fax {

namespace {

struct SpeedRow {
    std::uint32_t baud;
    speed_t code;
};

constexpr std::array<SpeedRow, 24> kSpeeds{{
    {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
    {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
}};

bool speedCode(std::uint32_t baud, speed_t& code)
{
    for (const auto& row : kSpeeds)
        if (row.baud == baud) {
            code = row.code;
            return true;
        }
    return false;
}

// A device without modem-control lines answers the line ioctls like this.
bool noModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

} // namespace

SerialDevice::~SerialDevice()
{
    close();
}

int SerialDevice::open(const std::string& path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ENXIO || error == ENODEV)
            return ecBadId;
        if (error == EBUSY)
            return ecAlreadyOpen;
        return -error;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        return ecBadId;
    }
    // Another program of ours holds the lock; TIOCEXCL keeps everyone else out
    // while we have it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return ecAlreadyOpen;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    return ecOK;
}

void SerialDevice::close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(std::exchange(fd_, -1));
}

int SerialDevice::apply(const LineSettings& settings)
{
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0)
        return ecBadArgument;
    speed_t speed;
    if (!speedCode(settings.format.baud, speed))
        return -2002;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL | HUPCL;
    switch (settings.format.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return ecBadArgument;
    }
    switch (settings.format.parity) {
    case pNone: break;
    case pOdd: tio.c_cflag |= PARENB | PARODD; break;
    case pEven: tio.c_cflag |= PARENB; break;
    case pMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case pSpace: tio.c_cflag |= PARENB | CMSPAR; break;
    default: return ecBadArgument;
    }
    if (settings.format.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    else if (settings.format.stopBits != 1)
        return ecBadArgument;
    // Linux pairs RTS and CTS in one switch; DTR/DSR handshaking has none.
    if (settings.flow.hardware & (hfUseRts | hfRequireCts))
        tio.c_cflag |= CRTSCTS;
    if (settings.flow.software & sfTransmit)
        tio.c_iflag |= IXON;
    if (settings.flow.software & sfReceive)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(settings.flow.xonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(settings.flow.xoffChar);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
        return errno == EINVAL ? -2002 : ecBadArgument;
    return ecOK;
}

int SerialDevice::setLine(int bit, bool on)
{
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
        return ecOK;
    return noModemLines(errno) ? ecOK : ecBadArgument;
}

int SerialDevice::setDtr(bool on)
{
    return setLine(TIOCM_DTR, on);
}

int SerialDevice::setRts(bool on)
{
    return setLine(TIOCM_RTS, on);
}

bool SerialDevice::hasModemLines() const
{
    int bits = 0;
    return fd_ >= 0 && ::ioctl(fd_, TIOCMGET, &bits) == 0;
}

unsigned SerialDevice::modemStatus() const
{
    int bits = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &bits) != 0)
        return 0;
    unsigned status = 0;
    if (bits & TIOCM_CTS)
        status |= msCts;
    if (bits & TIOCM_DSR)
        status |= msDsr;
    if (bits & TIOCM_RI)
        status |= msRing;
    if (bits & TIOCM_CD)
        status |= msDcd;
    return status;
}

std::array<std::uint32_t, 5> SerialDevice::lineErrorCounts() const
{
    serial_icounter_struct counts{};
    if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &counts) != 0)
        return {};
    return {std::uint32_t(counts.buf_overrun), std::uint32_t(counts.overrun), std::uint32_t(counts.parity),
            std::uint32_t(counts.frame), std::uint32_t(counts.brk)};
}

void SerialDevice::purgeInput()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void SerialDevice::purgeOutput()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCOFLUSH);
}

long SerialDevice::read(std::uint8_t* into, std::size_t size)
{
    const ssize_t n = ::read(fd_, into, size);
    if (n >= 0)
        return n; // raw mode without a minimum: 0 means nothing waiting
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    return -1;
}

long SerialDevice::write(const std::uint8_t* from, std::size_t size)
{
    const ssize_t n = ::write(fd_, from, size);
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    return -1;
}

std::string comPortPath(unsigned number)
{
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace nimbra::fax
