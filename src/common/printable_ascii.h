// Text from outside shown as printable ASCII: what a remote machine sends
// (a fax station's identifier, pppd's last words) may hold control bytes that
// would break the lines of a log, or markup that a display would take as
// formatting.
#pragma once

#include <string>
#include <string_view>

namespace nimbra {

// `text` with every byte outside printable ASCII (blank to "~") replaced by "?".
inline std::string printableAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return out;
}

} // namespace nimbra
