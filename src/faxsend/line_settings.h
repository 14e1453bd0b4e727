// Line settings of a serial port: speed, character format and flow control.
#pragma once

#include <cstdint>

namespace nimbra::fax {

enum Parity : int { pNone = 0, pOdd = 1, pEven = 2, pMark = 3, pSpace = 4 };

struct LineFormat {
    std::uint32_t baud = 19200;
    Parity parity = pNone;
    int dataBits = 8;    // 5..8
    int stopBits = 1;    // 1 or 2
    friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// Flow-control options as the dispatcher takes them.
enum HardwareFlowOption : unsigned {
    hfUseDtr = 1,        // DTR is a handshake line
    hfUseRts = 2,        // RTS is a handshake line
    hfRequireDsr = 4,    // output waits for DSR
    hfRequireCts = 8,    // output waits for CTS
};
enum SoftwareFlowOption : unsigned {
    sfTransmit = 1,      // output obeys XOFF/XON from the device
    sfReceive = 2,       // XOFF/XON are sent to the device when input fills
};

struct FlowControl {
    unsigned hardware = 0;   // HardwareFlowOption bits
    unsigned software = 0;   // SoftwareFlowOption bits
    char xonChar = 17;
    char xoffChar = 19;
    friend bool operator==(const FlowControl&, const FlowControl&) = default;
};

struct LineSettings {
    LineFormat format;
    FlowControl flow;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

} // namespace nimbra::fax
