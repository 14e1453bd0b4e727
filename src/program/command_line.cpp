#include "command_line.h"

#include "common/ascii_case.h"

namespace nimbra::program {

namespace {

struct SwitchName {
    Switch value;
    const char* text;
};

constexpr SwitchName kSwitches[] = {
    {Switch::Autorun, "/AUTORUN"},
    {Switch::GetHtml, "/GETHTML"},
    {Switch::MailRobot, "/MAILROBOT"},
};


} // namespace

const char* switchText(Switch s)
{
    for (const auto& sw : kSwitches)
        if (sw.value == s)
            return sw.text;
    return "";
}

std::vector<Switch> findSwitches(const std::vector<std::string>& args)
{
    std::vector<Switch> found;
    for (const auto& arg : args) {
        const std::string upper = asciiUpper(arg);
        for (const auto& sw : kSwitches)
            if (upper == sw.text)
                found.push_back(sw.value);
    }
    return found;
}

std::optional<int> parseTimeOfDay(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 1 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != colon && (text[i] < '0' || text[i] > '9'))
            return std::nullopt;
    const int hour = std::stoi(text.substr(0, colon));
    const int minute = std::stoi(text.substr(colon + 1));
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

LaunchOptions parseLaunchOptions(const std::vector<std::string>& args)
{
    LaunchOptions options;
    const auto notAfter = [&options](const std::string& value) {
        options.notAfter = parseTimeOfDay(value);
        if (!options.notAfter)
            throw UsageError("--not-after needs a time of day as HH:MM, not \"" + value + "\"");
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--not-after") {
            if (i + 1 == args.size())
                throw UsageError("--not-after needs a time of day as HH:MM");
            notAfter(args[++i]);
        } else if (arg.starts_with("--not-after=")) {
            notAfter(arg.substr(12));
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--log-stderr") {
            options.logToStderr = true;
        } else if (arg == "--home") {
            if (i + 1 == args.size() || args[i + 1].empty())
                throw UsageError("--home needs a folder");
            options.home = args[++i];
        } else if (arg.starts_with("--home=")) {
            if (arg.size() == 7)
                throw UsageError("--home needs a folder");
            options.home = arg.substr(7);
        } else if (arg.starts_with("--")) {
            throw UsageError("unknown option " + arg);
        } else {
            options.arguments.push_back(arg);
        }
    }
    return options;
}

std::string usageText()
{
    return "usage: nimbra [--home DIR] [--log-stderr] [--not-after HH:MM] [/AUTORUN] [/GETHTML] [/MAILROBOT]\n"
           "\n"
           "  /AUTORUN      start a run at launch, whatever the autorun setting says\n"
           "  /GETHTML      only download the forecast and save it as an HTML file\n"
           "  /MAILROBOT    only run one mail-robot session, then close\n"
           "  --home DIR    use DIR as the program folder (default: the executable's folder\n"
           "                when it is writable and holds Nimbra.ini or the tables, else\n"
           "                $XDG_DATA_HOME/nimbra, by default ~/.local/share/nimbra)\n"
           "  --log-stderr  also write every operator log line to standard error (UTF-8);\n"
           "                always so when running without a display\n"
           "  --not-after HH:MM\n"
           "                a run started by itself (autorun, /AUTORUN) later than HH:MM\n"
           "                calls nobody: it logs that it is too late and the program\n"
           "                ends with exit status 1 (the installed service passes 12:00)\n"
           "  --help        print this text\n"
           "\n"
           "The / switches are case-insensitive whole words and may be combined.\n"
           "Without a display the program runs on the offscreen platform.\n"
           "SIGTERM and SIGINT close the program as \"Выход\" does.\n"
           "Exit status 1: a stage of a run started by itself failed (the run was still\n"
           "taken to its end: report, mail, close) or it started after --not-after.\n";
}

} // namespace nimbra::program
