// The serial device of an in-process modem: a pseudo-terminal whose slave
// side the fax engine opens as its port while the modem works the master
// side. The slave is also held open here, in raw mode, so the line stays up
// while the engine closes and reopens its port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbra::sip {

class ModemPty {
public:
    // Opens a new pair; raises FaxError with the system's code on failure.
    ModemPty();
    ~ModemPty();
    ModemPty(const ModemPty&) = delete;
    ModemPty& operator=(const ModemPty&) = delete;

    // The device path the port opens.
    const std::string& devicePath() const { return slaveName_; }
    int masterFd() const { return master_; }

    // Non-blocking transfers on the modem's side: bytes moved, 0 when none
    // can move now (also when the engine's side is not open).
    std::size_t read(std::uint8_t* into, std::size_t size);
    std::size_t write(const std::uint8_t* from, std::size_t size);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

} // namespace nimbra::sip
