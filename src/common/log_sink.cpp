#include "log_sink.h"

#include <cstdio>

namespace nimbra {

std::string logTimePrefix(const DateTime& at)
{
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %d:%02d:%02d", at.day, at.month, at.year, at.hour, at.minute,
                  at.second);
    return text;
}

std::string logLine(std::string_view text)
{
    std::string line = logTimePrefix(now());
    line += ' ';
    line += text;
    return line;
}

bool MemoryLog::contains(std::string_view text) const
{
    for (const auto& line : lines_)
        if (line.ends_with(text))
            return true;
    return false;
}

} // namespace nimbra
