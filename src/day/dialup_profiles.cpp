#include "dialup_profiles.h"

#include <algorithm>

namespace nimbra::day {

std::vector<std::string> listDialProfiles(const std::filesystem::path& peersFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(peersFolder, ec);
    if (ec)
        return names;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.') || name.ends_with('~') || name.ends_with(".bak") || name.ends_with(".dpkg-old")
            || name.ends_with(".dpkg-dist"))
            continue;
        std::error_code typeEc;
        if (entry.is_regular_file(typeEc))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace nimbra::day
