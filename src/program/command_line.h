// The command line: the three switches of a day's job and the options of the
// Linux program around them.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbra::program {

enum class Switch { Autorun, GetHtml, MailRobot };

// "/AUTORUN", "/GETHTML", "/MAILROBOT".
const char* switchText(Switch s);

// The switches among the arguments, in their order (repeats included): an
// argument is upper-cased and must equal a switch's text as a whole, so
// "/autorun" counts and "/AUTORUN:1" or "-AUTORUN" do not. Everything else is
// ignored.
std::vector<Switch> findSwitches(const std::vector<std::string>& args);

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LaunchOptions {
    std::optional<std::filesystem::path> home; // --home DIR: the program folder
    bool help = false;                         // --help
    bool logToStderr = false;                  // --log-stderr: the operator log also on standard error
    std::optional<int> notAfter;               // --not-after HH:MM, in minutes after midnight
    std::vector<std::string> arguments;        // what is left: looked at for the switches
};

// Takes --home DIR (or --home=DIR), --not-after HH:MM (or --not-after=HH:MM),
// --log-stderr and --help out of the arguments (without the program name).
// Throws UsageError for an unknown "--" option, a missing value or a time
// that is not HH:MM (00:00 to 23:59).
LaunchOptions parseLaunchOptions(const std::vector<std::string>& args);

// "HH:MM" (the hour may have one digit) as minutes after midnight; nothing
// when the text is no time of day.
std::optional<int> parseTimeOfDay(const std::string& text);

// The text --help prints.
std::string usageText();

} // namespace nimbra::program
