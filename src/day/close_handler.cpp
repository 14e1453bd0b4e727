#include "close_handler.h"

#include "common/file_stamp.h"
#include "program/operator_log.h"
#include "program/program_folder.h"
#include "program/settings.h"
#include "program/settings_file.h"

#include <cstdio>

namespace nimbra::day {

void runCloseHandler(const CloseContext& c)
{
    for (const auto& fax : c.folder.faxFiles()) { // "Fax.$$$" and the lines' own
        std::error_code ec;
        std::filesystem::remove(fax, ec);
        if (ec)
            c.log.writeLog("Не удалось удалить файл факса " + fax.string() + ": " + ec.message());
    }

    try {
        c.settingsFile.save(c.settings, c.log);
    } catch (const std::exception& e) {
        c.log.writeLog(std::string("Настройки не сохранены: ") + e.what());
    }

    if (c.settings.misc.KillOldFiles && c.deleteOldMaterial) {
        const int days = c.settings.misc.KillOlderDays;
        for (const auto& dir : {c.folder.root(), c.folder.completed(), c.folder.sent()})
            c.deleteOldMaterial(dir, days);
    }

    c.log.writeLog("Завершение работы Nimbra");

    const auto save = [&](const std::filesystem::path& path) {
        try {
            c.log.saveTo(path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nimbra: the operator log was not saved: %s\n", e.what());
        }
    };
    save(c.folder.lastLogFile());
    if (c.settings.mailRobot.Active || c.mailRobotSwitch)
        save(c.folder.outbox() / (fileStamp() + " NMLogPrev.txt"));
}

} // namespace nimbra::day
