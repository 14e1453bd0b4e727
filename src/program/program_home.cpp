#include "program_home.h"

#include "common/ascii_case.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace nimbra::program {

namespace {

// Files that show a folder has served as a program folder (matched without
// regard to case, as the data engine finds its tables).
constexpr const char* kMarks[] = {"Nimbra.ini", "UserList.dbf", "CallList.dbf", "Curr.dbf", "Towns.dbf",
                                  "CMakeCache.txt"};

} // namespace

std::filesystem::path userHomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/"; // no home at all: the folders below it cannot be made, and the start says so
}

bool usableInPlace(const std::filesystem::path& folder)
{
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        for (const char* mark : kMarks)
            if (equalsIgnoringAsciiCase(entry.path().filename().string(), mark))
                return true;
    return false;
}

std::filesystem::path userDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "nimbra";
    return userHomeFolder() / ".local" / "share" / "nimbra";
}

std::filesystem::path chooseProgramFolder(const std::optional<std::filesystem::path>& home,
                                          const std::filesystem::path& executableFolder)
{
    if (home)
        return *home;
    if (usableInPlace(executableFolder))
        return executableFolder;
    return userDataFolder();
}

} // namespace nimbra::program
