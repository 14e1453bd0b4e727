#include "program_folder.h"

#include <stdexcept>
#include <system_error>

namespace nimbra::program {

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
