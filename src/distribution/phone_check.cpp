/*
 * Accepts a phone only when every character is a digit, a blank, dial punctuation or a W/P/T
 * modifier, and at least one digit occurs, so an empty string is rejected.
 */
#include "phone_check.h"

#include <algorithm>
#include <cctype>

namespace nimbra::distribution {

bool isDiallablePhone(std::string_view phone)
{
    const auto allowed = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || std::string_view(" -()+*#,WPTwpt").find(c) != std::string_view::npos;
    };
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return std::all_of(phone.begin(), phone.end(), allowed) && std::any_of(phone.begin(), phone.end(), digit);
}

} // namespace nimbra::distribution
