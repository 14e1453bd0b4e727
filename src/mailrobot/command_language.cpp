#include "command_language.h"

#include "common/ascii_case.h"

namespace nimbra::mailrobot {

const std::vector<CommandRule>& commandTable()
{
    using enum MailCommand;
    using enum KeywordTest;
    using enum ArgumentShape;
    // The new commands lead their line: "-FREETO" holds "FREETO" and "-HIDETEL"
    // holds "HIDETEL", and a name such as "Freeto Ltd" must not set a date.
    static const std::vector<CommandRule> table{
        {Help, "HELP", Found, 0, None},
        {Inif, "INIF", Found, 0, None},
        {UserList, "USERLIST", Found, 0, None},
        {CallList, "CALLLIST", Found, 0, None},
        {AddNum, "ADDNUM", Found, 7, One},
        {ChNum, "CHNUM", Found, 6, Two},
        {Active, "ACTIVE", Leads, 7, One},
        {Deactivate, "-ACTIVE", Leads, 8, One},
        {Name, "NAME", Found, 5, Two},
        {FreeTo, "FREETO", Leads, 7, Two},
        {ClearFreeTo, "-FREETO", Leads, 8, One},
        {HideTel, "HIDETEL", Leads, 8, One},
        {ShowTel, "-HIDETEL", Leads, 9, One},
        {WorkDays, "WORKDAYS", Leads, 9, Two},
    };
    return table;
}

const char* keywordOf(MailCommand command)
{
    for (const CommandRule& rule : commandTable())
        if (rule.command == command)
            return rule.keyword;
    return "";
}

std::string trimCommandLine(std::string_view line)
{
    const auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = line.find_last_not_of(' ');
    std::string trimmed(line.substr(first, last - first + 1));
    const auto doubled = trimmed.find("  ");
    if (doubled != std::string::npos)
        trimmed.erase(doubled, 1);
    return trimmed;
}

std::vector<CommandCall> matchCommands(std::string_view trimmed)
{
    const std::string upper = asciiUpper(trimmed);
    std::vector<CommandCall> calls;
    for (const CommandRule& rule : commandTable()) {
        const bool holds = rule.test == KeywordTest::Found ? upper.find(rule.keyword) != std::string::npos
                                                           : upper.starts_with(rule.keyword);
        if (!holds)
            continue;
        CommandCall call{rule.command, {}, {}};
        const std::string_view rest = trimmed.size() > size_t(rule.cut) ? trimmed.substr(size_t(rule.cut)) : "";
        if (rule.arguments == ArgumentShape::One) {
            call.first = rest;
        } else if (rule.arguments == ArgumentShape::Two) {
            const auto blank = rest.find(' ');
            call.first = rest.substr(0, blank);
            call.second = blank == std::string_view::npos ? rest : rest.substr(blank + 1);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

} // namespace nimbra::mailrobot
