// Names of the dial-up connections the system knows: on Linux the pppd peers
// (the files of /etc/ppp/peers), which "pon NAME" brings up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nimbra::day {

inline const std::filesystem::path kPppPeersFolder = "/etc/ppp/peers";

// The peer names, sorted; a missing or unreadable folder gives none. Hidden
// files and editor backups are not peers.
std::vector<std::string> listDialProfiles(const std::filesystem::path& peersFolder = kPppPeersFolder);

} // namespace nimbra::day
