#include "program_folder.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

namespace nimbra::program {

std::string ProgramFolder::lineFaxFileName(int line, int lineCount)
{
    return lineCount <= 1 ? "Fax.$$$" : "Fax" + std::to_string(line) + ".$$$";
}

std::vector<std::filesystem::path> ProgramFolder::faxFiles() const
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 7 || !name.starts_with("Fax") || !name.ends_with(".$$$"))
            continue;
        const std::string_view number(name.data() + 3, name.size() - 7);
        if (std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ProgramFolder::createMailFolders() const
{
    for (const auto& dir : {mailRobot(), inbox(), completed(), outbox(), sent()}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec))
            continue;
        if (!std::filesystem::create_directory(dir, ec) && ec)
            throw std::runtime_error("Не удалось создать папку " + dir.string() + ": " + ec.message());
    }
}

void ProgramFolder::makeWorkingDirectory() const
{
    std::error_code ec;
    std::filesystem::current_path(root_, ec);
    if (ec)
        throw std::runtime_error("Не удалось сделать рабочей папку " + root_.string() + ": " + ec.message());
}

} // namespace nimbra::program
