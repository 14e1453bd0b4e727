#include "sip_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace nimbra::sip {

namespace {

constexpr std::string_view kScheme = "sip:";

bool hostChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

bool validHost(std::string_view host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), hostChar)
        && host.front() != '-' && host.front() != '.';
}

} // namespace

bool isSipLine(std::string_view line)
{
    return line.size() >= kScheme.size()
        && std::equal(kScheme.begin(), kScheme.end(), line.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::optional<SipTarget> parseSipLine(std::string_view line)
{
    if (!isSipLine(line))
        return std::nullopt;
    std::string_view rest = line.substr(kScheme.size());
    SipTarget target;
    // The host, then nothing or ":PORT".
    const std::size_t hostEnd = rest.starts_with('[') ? rest.find(']') + 1 : rest.find(':');
    if (hostEnd == 0) // an unclosed '['
        return std::nullopt;
    target.host = rest.substr(0, hostEnd);
    rest = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    if (!validHost(target.host))
        return std::nullopt;
    if (!rest.empty()) {
        unsigned port = 0;
        const char* last = rest.data() + rest.size();
        const auto [end, error] = std::from_chars(rest.data() + 1, last, port);
        if (rest.front() != ':' || rest.size() == 1 || error != std::errc() || end != last || port == 0
            || port > 65535)
            return std::nullopt;
        target.port = static_cast<std::uint16_t>(port);
    }
    return target;
}

std::string dialledUser(std::string_view dialString)
{
    std::string user;
    for (const char c : dialString) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || (c == '+' && user.empty()))
            user += c;
        else if (c == '#')
            user += "%23";
    }
    return user;
}

std::string callAddress(const SipTarget& target, std::string_view user)
{
    return "sip:" + std::string(user) + "@" + target.host + ":" + std::to_string(target.port);
}

} // namespace nimbra::sip
