// What happens when the main window closes, whatever closed it: the fax file
// goes, the settings are saved, old dated material is removed, and the
// operator log is written to NMLogLast.txt (and to the outgoing folder when
// the mail robot is on, so the next mail session sends it).
#pragma once

#include <filesystem>
#include <functional>

namespace nimbra::program {
class OperatorLog;
class ProgramFolder;
class SettingsFile;
struct Settings;
}

namespace nimbra::day {


struct CloseContext {
    const program::ProgramFolder& folder;
    const program::Settings& settings;
    const program::SettingsFile& settingsFile;
    program::OperatorLog& log;
    bool mailRobotSwitch = false;
    // Removes the dated files older than `days` from a folder.
    std::function<void(const std::filesystem::path& folder, int days)> deleteOldMaterial;
};

// Runs the close steps in their order. Nothing here stops the close: a step
// that fails writes a log line (or, for the log file itself, a line on stderr)
// and the next step runs.
void runCloseHandler(const CloseContext& context);

} // namespace nimbra::day
