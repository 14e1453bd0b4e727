// How a modem that is part of this program (the modem of an IP line) tells
// the engine why its call failed where a modem's result codes have no word
// for it: the result line "+LINEFAIL: <code>" with a negative fax code, e.g.
// "+LINEFAIL: -8086" when the far end has hung up. A real modem never sends it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbra::fax {

// The code a line failure report carries; nothing for any other line.
std::optional<int> lineFailureCode(std::string_view line);

// The report of `code` as the modem writes it, CR LF around it.
std::string lineFailureReport(int code);

} // namespace nimbra::fax
