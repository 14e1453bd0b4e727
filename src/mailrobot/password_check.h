// The command password test: the subject of the first message against the
// mail password, both upper-cased with only Latin letters changing case.
// The texts are UTF-8: upper-casing Latin letters on UTF-8 leaves every other
// character as it is, just as on the Windows-1251 bytes.
#pragma once

#include <string_view>

namespace nimbra::mailrobot {

// True when the subject equals the password without regard to the case of
// Latin letters. The comparison takes the same time
// wherever the texts differ and whatever their lengths. An empty password
// matches nothing: without a password no message is obeyed.
bool subjectMatchesPassword(std::string_view subject, std::string_view password);

} // namespace nimbra::mailrobot
