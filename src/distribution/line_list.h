// Which fax lines a distribution uses: the section "Lines" of the settings,
// or, when it names none, the one line of ComPort / ComDevice.
#pragma once

#include <string>
#include <vector>

namespace nimbra {
class LogSink;
}

namespace nimbra::program {
struct Settings;
}

namespace nimbra::distribution {

// The most lines one distribution drives; further ones are left out.
inline constexpr std::size_t kMaxLines = 32;

// The lines' settings in their order. A device named twice is used once (a
// SIP address listed twice is two lines to that gateway), and each line left
// out is logged.
std::vector<std::string> lineSettings(const program::Settings& settings, LogSink& log);

} // namespace nimbra::distribution
