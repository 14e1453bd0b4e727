// Whether a stored phone may go after the dial command: a phone carries
// nothing but a phone number, so a table row can never make the modem run
// commands of its own ("555;S0=1", "777&W").
#pragma once

#include <string_view>

namespace nimbra::distribution {

// True for a phone of digits, blanks, "-", "(", ")", "+", "*", "#", "," and
// the dial modifiers W, P and T (either case) with at least one digit.
bool isDiallablePhone(std::string_view phone);

} // namespace nimbra::distribution
