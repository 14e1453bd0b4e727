// Subcommands of nimbra-tool register themselves with NIMBRA_TOOL_COMMAND in
// their own cmd_*.cpp file:
//
//   static int run(const nimbra::tool::Args& args) { ...; return 0; }
//   NIMBRA_TOOL_COMMAND(fax_info, "fax-info", "FILE", "show an NFX file's pages", run)
//
// `args` are the arguments after the subcommand's name. A command returns the
// process exit status; it throws nimbra::tool::UsageError for bad arguments.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace nimbra::tool {

using Args = std::vector<std::string>;

struct Command {
    const char* name;      // as typed on the command line
    const char* usage;     // arguments, for --help
    const char* summary;   // one line, for --help
    int (*run)(const Args& args);
    bool needsGui = false; // needs a QGuiApplication (images, fonts, printing)
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<Command>& commands();

struct Registration {
    explicit Registration(Command c) { commands().push_back(c); }
};

// Small helpers for parsing a command's arguments.
// Removes "--name VALUE" from args and returns VALUE (or `fallback`).
std::string takeOption(Args& args, const std::string& name, const std::string& fallback = {});
// Removes "--name" from args and tells whether it was there.
bool takeFlag(Args& args, const std::string& name);
// Fails with a UsageError unless exactly `count` positional arguments remain.
void expectPositional(const Args& args, size_t count);

} // namespace nimbra::tool

#define NIMBRA_TOOL_COMMAND(id, name, usage, summary, fn) \
    static const ::nimbra::tool::Registration registration_##id{{name, usage, summary, fn, false}};
#define NIMBRA_TOOL_GUI_COMMAND(id, name, usage, summary, fn) \
    static const ::nimbra::tool::Registration registration_##id{{name, usage, summary, fn, true}};
