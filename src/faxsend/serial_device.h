// The platform layer of the serial port: a character device opened through
// termios (a serial port, a USB modem or a pseudo-terminal), in raw mode and
// for exclusive use. Returns the fax layer's codes; knows nothing of buffers,
// threads or triggers.
#pragma once

#include "line_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbra::fax {

// Modem-status bits as the dispatcher keeps them.
enum ModemStatusBit : unsigned {
    msCts = 0x10,
    msDsr = 0x20,
    msRing = 0x40,
    msDcd = 0x80,
};

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` for reading and writing, non-blocking and exclusively.
    // 0, or -2001 (no such device), -2008 (in use by another program), or the
    // negated system error (-13: no permission, see dialout group).
    int open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Raw mode with the given format and flow control; 0, -2002 for a speed
    // the device cannot do, -1002 for a format it refuses.
    int apply(const LineSettings& settings);

    // Sets DTR or RTS. A device without modem-control lines (a
    // pseudo-terminal) has nothing to set, which is not an error; -1002 when
    // the device refuses.
    int setDtr(bool on);
    int setRts(bool on);
    // The modem-status lines (ModemStatusBit); 0 without such lines.
    unsigned modemStatus() const;
    // True when the device reports modem-control lines at all.
    bool hasModemLines() const;
    // Line-error counters: buffer overrun, overrun, parity, framing, break
    // (all 0 when the device keeps none).
    std::array<std::uint32_t, 5> lineErrorCounts() const;

    // Drops what the driver holds on either side.
    void purgeInput();
    void purgeOutput();

    // Non-blocking transfers: bytes moved, 0 when none can move now, -1 on a
    // device failure (errno set). A hung-up line shows as POLLHUP on fd().
    long read(std::uint8_t* into, std::size_t size);
    long write(const std::uint8_t* from, std::size_t size);

private:
    int setLine(int bit, bool on);

    int fd_ = -1;
};

// The device path of port number n (1 = /dev/ttyS0).
std::string comPortPath(unsigned number);

} // namespace nimbra::fax
