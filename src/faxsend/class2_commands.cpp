/*
 * Holds the fixed command tables of Class 2 and Class 2.0 and the parsers for the reports a modem
 * sends. holdsReport finds a report and reportValue takes its text after the colon. That text is
 * then read as a parameter list, a hang-up code or a remote identifier. callParameters and
 * rateCodeFor build the outgoing parameter string, and rateIndexOfCode maps a BR code back to a
 * rate index.
 */
#include "class2_commands.h"

#include <algorithm>
#include <cctype>

namespace nimbra::fax {

namespace {

// Values follow the field order of Class2Commands, so both tables must keep that order.
constexpr Class2Commands kClass2{
    "AT+FCLASS=2", "AT+FMDL?", "AT+FMFR?", "AT+FREV?", "AT+FDIS", "AT+FLID", "AT+FDCC",
    "+FCON", "+FDIS", "+FDCS", "+FTSI", "+FCSI", "+FPTS", "FHNG",
};

constexpr Class2Commands kClass20{
    "AT+FCLASS=2.0", "AT+FMI?", "AT+FMM?", "AT+FMR?", "AT+FIS", "AT+FLI", "AT+FCC",
    "+FCO", "+FIS", "+FCS", "+FTI", "+FCI", "+FPS", "FHS",
};

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    // find_last_not_of cannot fail here because at least one non-blank character was found above.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isAlphanumeric(char c)
{
    // Bytes above 127 are letters of the identifier's own code page.
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// The value of one digit (hexadecimal digits allowed); -1 for anything else.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

const Class2Commands& class2Commands(FaxClass faxClass)
{
    return faxClass == fcClass2_0 ? kClass20 : kClass2;
}

bool holdsReport(std::string_view line, std::string_view name)
{
    // Searching again from at + 1 lets a longer name such as "+FCSI" be skipped while a later
    // whole-word match is still found.
    for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if (after == line.size() || line[after] == ':' || line[after] == ' ')
            return true;
    }
    return false;
}

std::string reportValue(std::string_view line)
{
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(trimmed(line.substr(colon + 1)));
}

SessionParameters readSessionParameters(std::string_view parameterList)
{
    const std::string_view list = trimmed(parameterList);
    // Position n (1-based) of the list, or NUL beyond its end.
    auto at = [&](std::size_t n) { return n <= list.size() ? list[n - 1] : '\0'; };
    SessionParameters p;
    // Positions count characters, not fields, so with one-digit values and commas between them
    // position 3 is the second value: "1,5,0,..." gives BR '5' and rate index 6.
    p.fine = at(1) == '1';
    p.rateIndex = rateIndexOfCode(at(3));
    p.wide = at(5) == '1';
    p.errorCorrection = at(11) == '1' || at(11) == '2';
    // An ST outside '0' to '7' reads as 0.
    p.scanTimeCode = at(15) >= '0' && at(15) <= '7' ? at(15) - '0' : 0;
    return p;
}

char rateCodeFor(std::uint32_t desiredBps)
{
    switch (desiredBps) {
    case 2400: return '0';
    case 4800: return '1';
    case 7200: return '2';
    case 12000: return '4';
    case 14400: return '5';
    default: return '3';
    }
}

int rateIndexOfCode(char code)
{
    return code >= '0' && code <= '5' ? code - '0' + 1 : 4;
}

std::string callParameters(bool fine, std::uint32_t desiredBps, bool wide, bool errorCorrection)
{
    std::string text;
    text += fine ? '1' : '0';
    text += ',';
    text += rateCodeFor(desiredBps);
    text += ',';
    text += wide ? '1' : '0';
    text += ",2,0,";
    text += errorCorrection ? '1' : '0';
    text += ",0,0";
    return text;
}

int hangUpCode(std::string_view report)
{
    const std::string value = reportValue(report);
    const std::string_view code = trimmed(std::string_view(value).substr(0, 3));
    if (code.empty())
        return 0;
    // "A1" gives 101; a second character that is not a hexadecimal digit adds 0.
    if (code[0] >= 'A' && code[0] <= 'F')
        return 100 + (code.size() > 1 ? std::max(digitValue(code[1]), 0) : 0);
    int number = 0;
    // Reading stops at the first non-digit, so "+FHNG: 5x" gives 5.
    for (const char c : code) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string remoteIdFrom(std::string_view report)
{
    std::string id = reportValue(report);
    if (!id.empty() && id.front() == '"')
        id.erase(0, 1);
    // Strips a trailing quote, blanks and any other punctuation from the end.
    while (!id.empty() && !isAlphanumeric(id.back()))
        id.pop_back();
    // Modems pad the identifier inside its quotes.
    id.erase(0, std::min(id.find_first_not_of(' '), id.size()));
    return id.substr(0, 20);
}

} // namespace nimbra::fax
