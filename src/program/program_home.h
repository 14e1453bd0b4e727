// Which folder is the program folder. A program installed from the package
// keeps its files in the user's data folder; a build tree or a portable copy
// keeps them beside the executable, as it always did.
#pragma once

#include <filesystem>
#include <optional>

namespace nimbra::program {

// The program folder: `home` when given (--home DIR); else the executable's
// folder when that folder is usable in place (below); else the user's data
// folder. The folder may not exist yet.
std::filesystem::path chooseProgramFolder(const std::optional<std::filesystem::path>& home,
                                          const std::filesystem::path& executableFolder);

// True when `folder` is writable and holds Nimbra.ini or one of the tables
// (a portable copy that has run before), or CMakeCache.txt (a build tree).
bool usableInPlace(const std::filesystem::path& folder);

// $XDG_DATA_HOME/nimbra, or ~/.local/share/nimbra when XDG_DATA_HOME is not
// set (or not an absolute path).
std::filesystem::path userDataFolder();
// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path userHomeFolder();

} // namespace nimbra::program
