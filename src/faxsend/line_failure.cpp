#include "line_failure.h"

#include <charconv>

namespace nimbra::fax {

namespace {

constexpr std::string_view kPrefix = "+LINEFAIL:";

} // namespace

std::optional<int> lineFailureCode(std::string_view line)
{
    if (!line.starts_with(kPrefix))
        return std::nullopt;
    std::string_view rest = line.substr(kPrefix.size());
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    int code = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    if (error != std::errc() || end != rest.data() + rest.size() || code >= 0)
        return std::nullopt;
    return code;
}

std::string lineFailureReport(int code)
{
    return "\r\n" + std::string(kPrefix) + " " + std::to_string(code) + "\r\n";
}

} // namespace nimbra::fax
