// The settings every SIP line shares (section "SIP" of the settings file),
// and the media port range they name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::sip {

struct SipSettings {
    std::string User;                    // the user part of our address, and the login
    std::string DisplayName;             // the name shown with our address
    std::string Password;                // digest authentication; empty: none
    int LocalPort = 5060;                // our SIP port; 0: any free port
    std::string MediaPorts = "40000-40999"; // UDP ports for RTP and UDPTL
};

struct PortRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;

    bool operator==(const PortRange&) const = default;
};

// "40000-40999" or a single port; nothing for anything else (a reversed or
// empty range, port 0, text around the numbers).
std::optional<PortRange> parsePortRange(std::string_view text);

} // namespace nimbra::sip
