// A fax line over SIP: "sip:HOST[:PORT]" with the settings of section "SIP".
//
// The line gives the fax engine a Class 1 modem in-process (line_modem.h)
// behind a serial device of its own: hand devicePath() to the port as a
// modem line's device path (ComPort::SetComDevice), and the send component,
// the fax history, the status display and the outcome codes work as on a
// modem line. The engine's ATD places a SIP call to sip:NUMBER@HOST:PORT,
// which carries the fax as T.38 or, when the far end will not have T.38, as
// G.711 audio.
//
//   sip::SipLine line("sip:gw.example.net", settings);   // raises FaxError
//   fax::ComPort port;  port.SetComDevice(line.devicePath());
#pragma once

#include "sip_address.h"
#include "sip_settings.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nimbra::sip {

class SipAgent;
class LineRunner;

class SipLine {
public:
    // Opens the line: its SIP agent (shared with the other lines from the
    // same address), its modem and its device. Raises FaxError: -1002 for a
    // text that is not "sip:HOST[:PORT]" or a bad MediaPorts range, -8083
    // when the host cannot be resolved or the SIP port not be bound.
    SipLine(std::string_view line, const SipSettings& settings);
    ~SipLine();
    SipLine(const SipLine&) = delete;
    SipLine& operator=(const SipLine&) = delete;

    // The serial device of the line's modem.
    const std::string& devicePath() const { return devicePath_; }
    const SipTarget& target() const { return target_; }

    // Receives a line of text for each step of a call's signalling (on the
    // agent's thread); set before the first call.
    void setLog(std::function<void(const std::string&)> log);

private:
    SipTarget target_;
    std::shared_ptr<SipAgent> agent_;
    std::unique_ptr<LineRunner> runner_;
    std::string devicePath_;
};

// The local IPv4 address that packets to `host` leave from, in dotted form;
// raises FaxError -8083 when the host cannot be resolved or reached.
std::string localAddressFor(const SipTarget& target);

} // namespace nimbra::sip
