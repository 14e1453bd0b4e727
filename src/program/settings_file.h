// Nimbra.ini: reading the settings once at start-up and writing them once at
// close, key by key in the order of the settings table (settings_table.h).
#pragma once

#include "program/password_vault.h"
#include "program/settings.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace nimbra {
class LogSink;
}

namespace nimbra::program {

class SettingsFile {
public:
    SettingsFile(std::filesystem::path iniPath, PasswordVault vault);

    const std::filesystem::path& path() const { return path_; }

    // Reads every key into `settings`. A missing file or key gives the key's
    // default, a number that is not a number gives its default, and a number
    // outside its spin box's range is clamped. The three "Currency" keys default
    // to what `settings` holds when called (the design-time contents of their
    // controls). A file that exists but cannot be read leaves the defaults and
    // writes one log line. A password that cannot be opened reads empty and
    // writes one log line.
    void load(Settings& settings, LogSink& log) const;

    // Writes every key from `settings` into the file, keeping whatever else the
    // file holds (unknown keys and sections, comments, information lines and
    // addresses numbered above their counts). Throws std::runtime_error when
    // the file cannot be read back or written; the file is then left as it was.
    void save(const Settings& settings, LogSink& log) const;

private:
    std::filesystem::path path_;
    PasswordVault vault_;
};

// Lines of the information text as saved: trailing empty lines removed.
std::vector<std::string> infoLinesToSave(const std::vector<std::string>& lines);

// The fax lines as used and saved: each entry trimmed, empty entries dropped.
std::vector<std::string> linesToSave(const std::vector<std::string>& lines);

// Whole decimal number as the settings reader accepts it (optional sign,
// digits, 32 bits); nothing for any other text.
std::optional<int> parseSettingInt(std::string_view text);

} // namespace nimbra::program
