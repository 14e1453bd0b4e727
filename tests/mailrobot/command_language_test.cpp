// Trimming, keyword tests and argument cutting of the mail command language.
#include "mailrobot/command_language.h"

#include "common/cp1251.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::mailrobot;
using enum MailCommand;

TEST(CommandLanguage, TrimsBlanksAtTheEndsAndOneOfTheFirstDoubleBlank)
{
    struct Case {
        const char* line;
        const char* trimmed;
    } cases[] = {
        {"  ACTIVE  12-34-56 ", "ACTIVE 12-34-56"},
        {"ACTIVE   12-34-56", "ACTIVE  12-34-56"},      // three blanks: two stay
        {"NAME  1  2", "NAME 1  2"},                     // only the first double blank
        {"   ", ""},
        {"\tHELP\t", "\tHELP\t"},                        // only 0x20 is a blank
        {"x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimCommandLine(c.line), c.trimmed) << c.line;
}

TEST(CommandLanguage, FindsEveryCommandOfALineInTableOrderWithItsArguments)
{
    struct Case {
        const char* line;  // already trimmed; UTF-8 here, matched as Windows-1251
        std::vector<CommandCall> calls;
    } cases[] = {
        {"userlist", {{UserList, "", ""}}},
        {"send USERLIST please", {{UserList, "", ""}}},
        {"ACTIVE 12-34-56", {{Active, "12-34-56", ""}}},
        {"-ACTIVE 12-34-56", {{Deactivate, "12-34-56", ""}}},
        {"active 64-01-10", {{Active, "64-01-10", ""}}},
        {"NAME 12-34-56 Ivanov Ivan", {{Name, "12-34-56", "Ivanov Ivan"}}},
        {"NAME 12-34-56 HELP desk", {{Help, "", ""}, {Name, "12-34-56", "HELP desk"}}},
        {"NAME 12-34-56", {{Name, "12-34-56", "12-34-56"}}},
        {"CHNUM 11-11-11 22-22-22", {{ChNum, "11-11-11", "22-22-22"}}},
        {"CHNUM 11-11-11", {{ChNum, "11-11-11", "11-11-11"}}},
        {"ADDNUM12-34-56", {{AddNum, "2-34-56", ""}}},
        {"ADDNUM 12-34-56", {{AddNum, "12-34-56", ""}}},
        {"ACTIVE  12-34-56", {{Active, " 12-34-56", ""}}},
        {"HELP INIF CALLLIST", {{Help, "", ""}, {Inif, "", ""}, {CallList, "", ""}}},
        // Cyrillic letters keep their case; Latin ones change.
        {"name 1 Иванов", {{Name, "1", "Иванов"}}},
        {"ИМЯ 1", {}},
        // The new commands lead their line.
        {"FREETO 12-34-56 31.12.2026", {{FreeTo, "12-34-56", "31.12.2026"}}},
        {"-FREETO 12-34-56", {{ClearFreeTo, "12-34-56", ""}}},
        {"hidetel 12-34-56", {{HideTel, "12-34-56", ""}}},
        {"-HIDETEL 12-34-56", {{ShowTel, "12-34-56", ""}}},
        {"WORKDAYS 12-34-56 67", {{WorkDays, "12-34-56", "67"}}},
        {"NAME 12-34-56 Freeto Ltd", {{Name, "12-34-56", "Freeto Ltd"}}},
        // A line shorter than the cut leaves empty arguments.
        {"HELP ADDNUM", {{Help, "", ""}, {AddNum, "DNUM", ""}}},
        {"ACTIVE", {{Active, "", ""}}},
    };
    for (const Case& c : cases) {
        std::vector<CommandCall> expected = c.calls;
        for (auto& call : expected) {
            call.first = utf8ToCp1251(call.first);
            call.second = utf8ToCp1251(call.second);
        }
        EXPECT_EQ(matchCommands(utf8ToCp1251(c.line)), expected) << c.line;
    }
}

TEST(CommandLanguage, SplitsMessageTextIntoLines)
{
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(splitLines(""), std::vector<std::string>{});
    EXPECT_EQ(splitLines("\xFF\r\n"), std::vector<std::string>{"\xFF"});
}
