// The mail command interpreter: carries out the command lines of a message
// on the subscriber table and the outgoing folder, and writes what it did
// into the operator log.
//
//   MailCommandContext ctx{db, subscriberView, folder, outbox, helpLines, log};
//   RunMailCommands({"ACTIVE 12-34-56", "userlist"}, ctx);
//
// Lines are UTF-8; the matching works on their Windows-1251 bytes, so only
// Latin letters change case. Phones, names, dates and weekday digits are bound
// as statement parameters. A failing insert or update throws (data::DataError)
// and ends the interpreter: the lines after it are not processed.
#pragma once

#include "command_language.h"
#include "common/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbra {
class LogSink;
}

namespace nimbra::data {
class Database;
class TableView;
}

namespace nimbra::mailrobot {

struct MailCommandContext {
    data::Database& db;                   // the shared connection (UserList, CallList)
    data::TableView& subscribers;         // the open subscriber view: ADDNUM appends through it
    std::filesystem::path programFolder;  // where Nimbra.ini and the tables live
    std::filesystem::path outbox;         // MailRobot/OUTBOX
    std::vector<std::string> helpLines;   // what HELP appends to the log (UTF-8)
    LogSink& log;
};

void RunMailCommands(const std::vector<std::string>& lines, MailCommandContext& context);

// A FREETO date written dd.mm.yyyy (exactly so, a real calendar day).
std::optional<DateTime> parseFreeToDate(std::string_view text);
// WORKDAYS digits: 1 to 7 only, each at most once, at least one.
bool validWorkDays(std::string_view text);

} // namespace nimbra::mailrobot
