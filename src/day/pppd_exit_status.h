// What pppd's exit status says about a link that did not come up (pppd's
// manual page lists the statuses), in the operator's words.
#pragma once

#include <string>

namespace nimbra::day {

// The reason for `status` (1 ... 19), or "код N" for a status pppd does not
// document.
std::string pppdExitText(int status);

} // namespace nimbra::day
