#include "operator_log.h"

#include "common/cp1251.h"
#include "program/ini_document.h"

namespace nimbra::program {

void OperatorLog::writeLog(std::string_view text)
{
    append(logLine(text));
}

void OperatorLog::writeLogPlain(std::string_view text)
{
    append(std::string(text));
}

void OperatorLog::append(std::string line)
{
    lines_.push_back(std::move(line));
    if (echo_) {
        const std::string& text = lines_.back();
        std::fwrite(text.data(), 1, text.size(), echo_);
        std::fputc('\n', echo_);
        std::fflush(echo_);
    }
    if (listener_)
        listener_(lines_.back());
}

std::string OperatorLog::fileBytes() const
{
    std::string bytes;
    for (const auto& line : lines_) {
        bytes += utf8ToCp1251(line);
        bytes += "\r\n";
    }
    return bytes;
}

void OperatorLog::saveTo(const std::filesystem::path& path) const
{
    writeFileAtomically(path, fileBytes());
}

} // namespace nimbra::program
