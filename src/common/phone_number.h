// What may stand in a subscriber's phone number. The number goes after the
// modem's dial command as it is, so anything but the characters of a phone
// number (a ";" that ends the dial command, an "&" or "S" that starts
// another) would make the modem run commands of the caller's choosing.
#pragma once

#include <string_view>

namespace nimbra {

// True when `phone` holds at least one digit and nothing but digits, blanks,
// "-", "(", ")", "+", "*", "#", "," and the dial modifiers W, P and T (either
// case).
bool isDiallablePhone(std::string_view phone);

// The characters isDiallablePhone allows, as the operator is told them.
inline constexpr const char* kDiallableCharacters = "цифры, пробел, - ( ) + * # , и W P T";

} // namespace nimbra
