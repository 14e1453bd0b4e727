// Conversions between UTF-8 (text inside the program) and Windows-1251 (text on
// disk and on the wire).
#pragma once

#include <string>
#include <string_view>

namespace nimbra {

// Windows-1251 bytes to UTF-8. Every byte has a meaning except 0x98, which
// becomes U+FFFD.
std::string cp1251ToUtf8(std::string_view cp1251);

// UTF-8 to Windows-1251. A character without a Windows-1251 form becomes
// `replacement`; a malformed UTF-8 sequence becomes one `replacement` per byte.
std::string utf8ToCp1251(std::string_view utf8, char replacement = '?');

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

} // namespace nimbra
