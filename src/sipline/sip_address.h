// A SIP line's address as the settings name it, "sip:HOST[:PORT]" (UDP), and
// the address of a call on it, "sip:NUMBER@HOST:PORT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::sip {

struct SipTarget {
    std::string host;        // a name, an IPv4 address or a bracketed IPv6 address
    std::uint16_t port = 5060;

    bool operator==(const SipTarget&) const = default;
};

// True when a line's text names a SIP line rather than a serial device.
bool isSipLine(std::string_view line);

// The host and port of "sip:HOST[:PORT]"; nothing for text that is not one
// (a user part, parameters, characters a host cannot have, port 0).
std::optional<SipTarget> parseSipLine(std::string_view line);

// The dialled number as a SIP user part: digits, '+' and '*' are kept, '#'
// is escaped, separators, pauses and the modem's dial letters are dropped.
std::string dialledUser(std::string_view dialString);

// "sip:USER@HOST:PORT".
std::string callAddress(const SipTarget& target, std::string_view user);

} // namespace nimbra::sip
