// Small vmime helpers shared by the MIME and transport files.
#pragma once

#include <string>

namespace vmime {
class text;
}

namespace nimbra::mailrobot {

// Installs vmime's POSIX platform handler (once; every vmime use needs it).
void useVmimePlatform();

// A header text (such as a subject) as UTF-8: encoded words in their
// character sets, raw 8-bit words as Windows-1251.
std::string decodedText(const vmime::text& text);

} // namespace nimbra::mailrobot
