// The mail command language on the Windows-1251 bytes of one message line:
// trimming, the command table and the cutting of arguments. Pure text: the
// interpreter that carries the commands out is mail_commands.h.
//
//   std::string line = trimCommandLine("  NAME  12-34-56 Ivanov Ivan ");
//   for (const CommandCall& call : matchCommands(line)) ...   // NAME, "12-34-56", "Ivanov Ivan"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbra::mailrobot {

enum class MailCommand {
    Help,        // HELP: the help text into the log
    Inif,        // INIF: Nimbra.ini into the outgoing folder
    UserList,    // USERLIST: UserList.dbf into the outgoing folder
    CallList,    // CALLLIST: CallList.dbf into the outgoing folder
    AddNum,      // ADDNUM phone: a new subscriber
    ChNum,       // CHNUM old new: change a phone
    Active,      // ACTIVE phone
    Deactivate,  // -ACTIVE phone
    Name,        // NAME phone name
    FreeTo,      // FREETO phone dd.mm.yyyy
    ClearFreeTo, // -FREETO phone
    HideTel,     // HIDETEL phone
    ShowTel,     // -HIDETEL phone
    WorkDays,    // WORKDAYS phone digits
};

// How a keyword is looked for in the upper-cased line.
enum class KeywordTest {
    Found, // anywhere in the line
    Leads, // at its start
};

// What the text after the cut holds.
enum class ArgumentShape {
    None,
    One,  // the whole rest
    Two,  // split at the first blank; without a blank both are the whole rest
};

struct CommandRule {
    MailCommand command;
    const char* keyword;  // upper case
    KeywordTest test;
    int cut;              // leading characters removed before the arguments
    ArgumentShape arguments;
};

// The command table in the order the commands are tested and carried out.
const std::vector<CommandRule>& commandTable();

// One command of a line with its arguments (Windows-1251 bytes, as written).
struct CommandCall {
    MailCommand command;
    std::string first;
    std::string second;
    friend bool operator==(const CommandCall&, const CommandCall&) = default;
};

// Removes blanks (0x20 only) from both ends, then deletes one blank at the
// first place where two blanks stand in a row (once only).
std::string trimCommandLine(std::string_view line);

// Every command of the table whose keyword test holds for the upper-cased
// (Latin letters only) trimmed line, in table order, with their arguments cut
// from the trimmed line.
std::vector<CommandCall> matchCommands(std::string_view trimmed);

// The keyword of a command ("ADDNUM", "-ACTIVE", ...).
const char* keywordOf(MailCommand command);

// A message text split into lines at CR LF, LF or a lone CR; a line end at
// the very end of the text does not start another (empty) line.
std::vector<std::string> splitLines(std::string_view text);

} // namespace nimbra::mailrobot
