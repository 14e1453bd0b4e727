/*
 * Resolves a path one component at a time. Each component is taken as it is when it exists;
 * otherwise the first directory entry that matches it apart from ASCII case is used.
 */
#include "case_insensitive_path.h"

#include "common/ascii_case.h"

#include <filesystem>
#include <system_error>

namespace nimbra::fax {

namespace fs = std::filesystem;

std::string findIgnoringCase(const std::string& path)
{
    std::error_code error;
    // With an error_code, exists reports false on failure, so an unreadable path goes on to the
    // search.
    if (path.empty() || fs::exists(path, error))
        return path;
    const fs::path wanted(path);
    fs::path found = wanted.is_absolute() ? wanted.root_path() : fs::path();
    for (const auto& part : wanted.relative_path()) {
        const fs::path exact = found / part;
        if (fs::exists(exact, error)) {
            found = exact;
            continue;
        }
        // A relative path's first component is looked up in the current folder.
        const fs::path folder = found.empty() ? fs::path(".") : found;
        bool matched = false;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (equalsIgnoringAsciiCase(it->path().filename().string(), part.string())) {
                found /= it->path().filename();
                matched = true;
                break;
            }
        }
        // One unmatched component gives up on the whole path and returns the input, never a
        // partial result.
        if (!matched)
            return path;
    }
    return found.string();
}

} // namespace nimbra::fax
