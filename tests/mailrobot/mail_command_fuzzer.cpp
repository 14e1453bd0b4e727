// Fuzzes the command language on arbitrary message text: line splitting,
// trimming, keyword tests, argument cutting and the argument checks.
#include "mailrobot/command_language.h"
#include "mailrobot/mail_commands.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace nimbra::mailrobot;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : splitLines(text)) {
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        const std::string trimmed = trimCommandLine(line);
        if (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.back() == ' '))
            std::abort();
        if (trimmed.size() > line.size())
            std::abort();
        for (const CommandCall& call : matchCommands(trimmed)) {
            // Arguments are pieces of the trimmed line.
            if (trimmed.find(call.first) == std::string::npos || trimmed.find(call.second) == std::string::npos)
                std::abort();
            (void)parseFreeToDate(call.second);
            (void)validWorkDays(call.second);
        }
    }
    return 0;
}
