// The day's steps that need no window: the close steps, removal of old dated
// material, the dial-up names and the dial-up connection's helper programs.
#include "common/clock.h"
#include "common/cp1251.h"
#include "common/log_sink.h"
#include "day/close_handler.h"
#include "day/dialup_profiles.h"
#include "day/housekeeping.h"
#include "day/internet_connection.h"
#include "program/operator_log.h"
#include "program/program_folder.h"
#include "program/settings.h"
#include "program/settings_file.h"
#include "program/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbra::day {

using program::OperatorLog;
using program::PasswordVault;
using program::ProgramFolder;
using program::Settings;
using program::SettingsFile;

namespace {

using program::testing::readBytes;
using program::testing::TempHome;
using program::testing::writeBytes;
namespace fs = std::filesystem;

TEST(CloseHandler, SavesEverythingInItsOrder)
{
    struct Case {
        bool mailRobotActive;
        bool mailRobotSwitch;
        bool killOldFiles;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        TempHome home;
        FixedClock clock({2026, 12, 14, 18, 5, 30});
        ScopedClock use(clock);
        ProgramFolder folder(home.path());
        folder.createMailFolders();
        writeBytes(folder.faxFile(), "fax");
        for (const char* name : {"Fax1.$$$", "Fax12.$$$", "Faxes.$$$", "Fax1.txt"})
            writeBytes(folder.file(name), "fax");
        Settings settings;
        settings.mailRobot.Active = c.mailRobotActive;
        settings.misc.KillOldFiles = c.killOldFiles;
        settings.misc.KillOlderDays = 7;
        SettingsFile file(folder.settingsFile(), PasswordVault(home / "key"));
        OperatorLog log;
        log.writeLog("Nimbra запущен");
        std::vector<std::string> cleaned;
        runCloseHandler({folder, settings, file, log, c.mailRobotSwitch,
                         [&](const std::filesystem::path& dir, int days) {
                             EXPECT_EQ(days, 7);
                             EXPECT_TRUE(std::filesystem::exists(folder.settingsFile())); // settings saved first
                             cleaned.push_back(dir.lexically_relative(home.path()).string());
                         }});

        EXPECT_FALSE(std::filesystem::exists(folder.faxFile()));
        // The lines' own fax files go too; other files stay.
        EXPECT_FALSE(std::filesystem::exists(folder.file("Fax1.$$$")));
        EXPECT_FALSE(std::filesystem::exists(folder.file("Fax12.$$$")));
        EXPECT_TRUE(std::filesystem::exists(folder.file("Faxes.$$$")));
        EXPECT_TRUE(std::filesystem::exists(folder.file("Fax1.txt")));
        EXPECT_TRUE(std::filesystem::exists(folder.settingsFile()));
        const std::vector<std::string> expectedCleaned =
            c.killOldFiles ? std::vector<std::string>{".", "MailRobot/COMLETED", "MailRobot/SENT"}
                           : std::vector<std::string>{};
        EXPECT_EQ(cleaned, expectedCleaned);
        const std::string last = readBytes(folder.lastLogFile());
        EXPECT_TRUE(last.ends_with(utf8ToCp1251("14.12.2026 18:05:30 Завершение работы Nimbra\r\n")));
        const auto prev = folder.outbox() / "14-12-2026 18-05 NMLogPrev.txt";
        EXPECT_EQ(std::filesystem::exists(prev), c.mailRobotActive || c.mailRobotSwitch);
        if (std::filesystem::exists(prev)) {
            EXPECT_EQ(readBytes(prev), last);
        }
    }
}

TEST(Housekeeping, StampIsOldReadsTheDateAndCountsWholeDaysPlusOne)
{
    const DateTime morning{2026, 12, 14, 10, 0, 0};
    const DateTime midnight{2026, 12, 14, 0, 0, 0};
    const struct {
        const char* name;
        int days;
        DateTime now;
        bool old;
    } cases[] = {
        {"13-11-2026 08-00 Weather.htm", 30, morning, true},   // 31 days back
        {"14-11-2026 23-59 Weather.htm", 30, morning, false},  // 30 days back: stays today
        {"14-11-2026 23-59 Weather.htm", 30, {2026, 12, 15, 0, 0, 0}, true}, // one day later, at any time
        {"13-11-2026 08-00 Weather.htm", 30, midnight, true},  // exactly 31 days at midnight
        {"14-11-2026", 30, {2026, 12, 14, 23, 59, 59}, false}, // a second short of 31 days
        {"30-11-2026 x", 13, morning, true},                   // a 30-day month ends: 14 days back
        {"01-12-2026 x", 13, morning, false},                  // 13 days back
        {"31-10-2026 x", 43, morning, true},                   // the 31st of a 31-day month
        {"01.01.2020 anything.txt", 30, morning, true},        // characters 3 and 6 are not checked
        {"31-02-2026 08-00 Weather.htm", 1, morning, false},   // impossible date
        {"29-02-2025 x", 1, morning, false},                   // not a leap year
        {"29-02-2024 x", 1, morning, true},                    // a leap year
        {"00-01-2026 x", 1, morning, false},
        {"01-13-2026 x", 1, morning, false},
        {"ab-01-2026 x", 1, morning, false},
        {"01-01-202", 1, morning, false},                      // shorter than ten characters
        {"31-12-2026 x", 1, morning, false},                   // in the future
        {"UserList.dbf", 1, morning, false},
        {"Fax.$$$", 1, morning, false},
        {"NMLogLast.txt", 1, morning, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StampIsOld(c.name, c.days, c.now), c.old);
    }
}

TEST(Housekeeping, DeleteOldMaterialRemovesOldDatedFilesOnlyAndLogsEach)
{
    FixedClock clock{{2026, 12, 14, 10, 0, 0}};
    ScopedClock scope{clock};
    TempHome home;
    for (const char* name : {"13-11-2026 08-00 Weather.htm", "14-11-2026 23-59 Weather.htm", "UserList.dbf",
                             "Fax.$$$", "01.01.2020 anything.txt", "31-02-2026 08-00 x.htm"})
        writeBytes(home / name, "x");
    fs::create_directory(home / "01-01-2020 folder");
    // A read-only file goes too.
    writeBytes(home / "01-01-2021 read-only.txt", "x");
    ::chmod((home / "01-01-2021 read-only.txt").c_str(), 0444);

    MemoryLog log;
    DeleteOldMaterial(home.path(), 30, log);

    for (const char* gone : {"13-11-2026 08-00 Weather.htm", "01.01.2020 anything.txt", "01-01-2021 read-only.txt"})
        EXPECT_FALSE(fs::exists(home / gone)) << gone;
    for (const char* kept : {"14-11-2026 23-59 Weather.htm", "UserList.dbf", "Fax.$$$", "31-02-2026 08-00 x.htm",
                             "01-01-2020 folder"})
        EXPECT_TRUE(fs::exists(home / kept)) << kept;
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_TRUE(log.contains("Удаление материала, старше 30 дней: \"" + (home / "13-11-2026 08-00 Weather.htm").string()
                             + "\""));

    // Nothing happens with 0 days, an empty folder text or a folder that is not there.
    writeBytes(home / "01-01-2019 x.txt", "x");
    MemoryLog quiet;
    DeleteOldMaterial(home.path(), 0, quiet);
    DeleteOldMaterial({}, 30, quiet);
    DeleteOldMaterial(home / "missing", 30, quiet);
    EXPECT_TRUE(fs::exists(home / "01-01-2019 x.txt"));
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(DialProfiles, ThePppPeersAreTheConnectionNames)
{
    TempHome home;
    EXPECT_TRUE(listDialProfiles(home / "missing").empty());
    for (const char* name : {"provider", "beeline-gprs", ".hidden", "provider~", "old.bak"})
        writeBytes(home / name, "");
    std::filesystem::create_directory(home / "chatscripts");
    EXPECT_EQ(listDialProfiles(home.path()), (std::vector<std::string>{"beeline-gprs", "provider"}));
}

// A stand-in for pon/poff that records its arguments, one per line.
fs::path recordingScript(const TempHome& home, const std::string& name)
{
    const fs::path script = home / name;
    writeBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + (home / (name + ".args")).string()
                           + "'\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST(InternetConnection, DialAndHangUpStartPonAndPoffWithTheNameAsOneArgument)
{
    TempHome home;
    MemoryLog log;
    int yields = 0;
    InternetConnection connection(log, [&] { ++yields; },
                                  {recordingScript(home, "pon"), recordingScript(home, "poff"), home.path()});
    const std::string name = "Мой провайдер; touch '" + (home / "injected").string() + "'";

    EXPECT_EQ(connection.DialInternet(name), 1u);
    connection.HangUpInternet(1);

    // pppd waits in the foreground until the link is up, and names its pid
    // file after the link.
    EXPECT_EQ(readBytes(home / "pon.args"), name + "\nupdetach\nlinkname\n" + name + "\n");
    EXPECT_EQ(readBytes(home / "poff.args"), name + "\n");
    EXPECT_FALSE(fs::exists(home / "injected"));
    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.lines()[0].ends_with(" Выход в интернет (соединение: " + name + ")"));
    EXPECT_TRUE(log.lines()[1].ends_with(" Готово"));
    EXPECT_TRUE(log.lines()[2].ends_with(" Отключение от интернет"));
    EXPECT_TRUE(log.lines()[3].ends_with(" Готово"));
}

TEST(InternetConnection, WithoutPppTheOperationsOnlyLogTheirLinesAndSaySo)
{
    TempHome home;
    MemoryLog log;
    InternetConnection connection(log, {}, {home / "no-pon", home / "no-poff", home.path()});
    EXPECT_EQ(connection.DialInternet("Internet"), 0u);
    connection.HangUpInternet(0);
    ASSERT_EQ(log.lines().size(), 5u);
    EXPECT_TRUE(log.lines()[0].ends_with(" Выход в интернет (соединение: Internet)"));
    EXPECT_TRUE(log.lines()[1].ends_with(" Программа pon не найдена (пакет ppp не установлен): соединение с интернетом "
                                         "не устанавливается"));
    EXPECT_TRUE(log.lines()[2].ends_with(" Готово"));
    EXPECT_TRUE(log.lines()[3].ends_with(" Отключение от интернет"));
    EXPECT_TRUE(log.lines()[4].ends_with(" Готово"));
}

} // namespace
} // namespace nimbra::day
