#include "phone_number.h"

#include <algorithm>

namespace nimbra {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAllowed(char c)
{
    switch (c) {
    case ' ': case '-': case '(': case ')': case '+': case '*': case '#': case ',':
    case 'W': case 'P': case 'T': case 'w': case 'p': case 't':
        return true;
    default:
        return isDigit(c);
    }
}

} // namespace

bool isDiallablePhone(std::string_view phone)
{
    return std::any_of(phone.begin(), phone.end(), isDigit) && std::all_of(phone.begin(), phone.end(), isAllowed);
}

} // namespace nimbra
