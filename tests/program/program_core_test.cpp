// The program's decisions and files that need no window: switches, what
// starts at launch, the operator log, the questions, the program folder.
#include "common/clock.h"
#include "common/cp1251.h"
#include "program/command_line.h"
#include "program/operator_log.h"
#include "program/program_folder.h"
#include "program/program_home.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/settings_file.h"
#include "program/start_up.h"
#include "program/temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace nimbra::program {
namespace {

using testing::readBytes;
using testing::TempHome;
using testing::writeBytes;

const DateTime kMonday14Dec{2026, 12, 14, 9, 5, 7};

TEST(CommandLine, SwitchesAreWholeWordsInAnyCase)
{
    struct Case {
        std::vector<std::string> args;
        bool autorun, getHtml, mailRobot;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {{"/autorun"}, true, false, false, {"Обработан ключ командной строки /AUTORUN"}},
        {{"/Autorun"}, true, false, false, {"Обработан ключ командной строки /AUTORUN"}},
        {{"/AUTORUN:1", "-AUTORUN", "AUTORUN", "/AUTO"}, false, false, false, {}},
        {{"x", "/gethtml", "/MailRobot", "/GETHTML"},
         false, true, true,
         {"Обработан ключ командной строки /GETHTML", "Обработан ключ командной строки /MAILROBOT",
          "Обработан ключ командной строки /GETHTML"}},
    };
    for (const auto& c : cases) {
        RunState state;
        state.AutorunSwitch = true; // cleared first
        MemoryLog log;
        applySwitches(c.args, state, log);
        EXPECT_EQ(state.AutorunSwitch, c.autorun) << c.args[0];
        EXPECT_EQ(state.GetHtmlSwitch, c.getHtml) << c.args[0];
        EXPECT_EQ(state.MailRobotSwitch, c.mailRobot) << c.args[0];
        ASSERT_EQ(log.lines().size(), c.logged.size());
        for (size_t i = 0; i < c.logged.size(); ++i)
            EXPECT_TRUE(log.lines()[i].ends_with(" " + c.logged[i])) << log.lines()[i];
    }
}

TEST(CommandLine, LaunchOptionsAroundTheSwitches)
{
    auto o = parseLaunchOptions({"--home", "/srv/nimbra", "/AUTORUN", "-x"});
    EXPECT_EQ(o.home, std::filesystem::path("/srv/nimbra"));
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"/AUTORUN", "-x"}));
    EXPECT_FALSE(o.help);
    EXPECT_EQ(parseLaunchOptions({"--home=/a b"}).home, std::filesystem::path("/a b"));
    EXPECT_TRUE(parseLaunchOptions({"--help"}).help);
    EXPECT_TRUE(parseLaunchOptions({"/AUTORUN", "--log-stderr"}).logToStderr);
    EXPECT_FALSE(o.logToStderr);
    EXPECT_THROW(parseLaunchOptions({"--home"}), UsageError);
    EXPECT_THROW(parseLaunchOptions({"--home="}), UsageError);
    EXPECT_THROW(parseLaunchOptions({"--autorun"}), UsageError);
    for (const char* sw : {"/AUTORUN", "/GETHTML", "/MAILROBOT", "--home", "--log-stderr"})
        EXPECT_NE(usageText().find(sw), std::string::npos);
}

TEST(StartTimer, DecidesBetweenARunAMailSessionAndIdle)
{
    struct Case {
        bool autorunSetting, autorunSwitch, getHtml, mailRobot;
        bool run, mail;
    };
    const Case cases[] = {
        {false, false, false, false, false, false}, // the operator presses "Пуск"
        {true, false, false, false, true, false},
        {false, true, false, false, true, false},
        {false, false, true, false, true, false},   // /GETHTML starts a run even with autorun off
        {false, true, false, true, false, true},    // /MAILROBOT wins over /AUTORUN
        {true, false, true, true, false, true},
    };
    for (const auto& c : cases) {
        Settings s;
        s.main.Autorun = c.autorunSetting;
        RunState state;
        state.AutorunSwitch = c.autorunSwitch;
        state.GetHtmlSwitch = c.getHtml;
        state.MailRobotSwitch = c.mailRobot;
        const StartDecision d = decideStart(s, state);
        EXPECT_EQ(d.startRun, c.run);
        EXPECT_EQ(d.mailSession, c.mail);
    }
}

TEST(OperatorLog, LinesCarryTheLocalTimeAndAreSavedAsWindowsText)
{
    FixedClock clock(kMonday14Dec);
    ScopedClock use(clock);
    OperatorLog log;
    std::vector<std::string> seen;
    log.setListener([&](const std::string& line) { seen.push_back(line); });
    log.writeLog("Отправка факсов завершена");
    log.writeLogPlain("Internet");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"14.12.2026 9:05:07 Отправка факсов завершена", "Internet"}));
    EXPECT_EQ(seen, log.lines());

    TempHome home;
    log.saveTo(home / "NMLogLast.txt");
    EXPECT_EQ(readBytes(home / "NMLogLast.txt"),
              utf8ToCp1251("14.12.2026 9:05:07 Отправка факсов завершена\r\nInternet\r\n"));

    // The echo of a program without a display: UTF-8 text lines, from the
    // moment it is turned on.
    std::FILE* echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    log.setEcho(echo);
    log.writeLog("Рассылка факсов");
    log.writeLogPlain("модем");
    log.setEcho(nullptr);
    log.writeLog("не видно");
    std::rewind(echo);
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, echo);
    std::fclose(echo);
    EXPECT_EQ(std::string(buf, n), "14.12.2026 9:05:07 Рассылка факсов\nмодем\n");
}

TEST(Questions, TheSystemsQuestionsKeepTheirExactWording)
{
    // The second letter of this one is a Latin "a".
    EXPECT_EQ(questions::StartDistribution.text, "З\x61пустить рассылку факсов?");
    EXPECT_EQ(questions::StopDistribution.defaultAnswer, Answer::No);
    EXPECT_EQ(questions::RestartMailRobot.seconds, 300);
    EXPECT_EQ(questions::busyRetry(3, 25).text,
              "Номер занят, ожидание попытки № 3 (любая кнопка- прекратить ожидание)");
    EXPECT_EQ(questions::busyRetry(3, 25).seconds, 25);
    EXPECT_EQ(questions::loadSavedForecast("14-12-2026 06-00 Weather.htm").text,
              "Прогноз на сегодня был сохранён в \"14-12-2026 06-00 Weather.htm\". Загрузить?");
}

TEST(ProgramFolder, MailFoldersAreMadeOnceAndAFileInTheWayIsAnError)
{
    TempHome home;
    ProgramFolder folder(home.path());
    folder.createMailFolders();
    writeBytes(folder.outbox() / "waiting.txt", "x");
    folder.createMailFolders(); // existing folders and their files stay
    EXPECT_TRUE(std::filesystem::exists(folder.outbox() / "waiting.txt"));
    for (const auto& dir : {folder.inbox(), folder.completed(), folder.outbox(), folder.sent()})
        EXPECT_TRUE(std::filesystem::is_directory(dir));

    TempHome other;
    ProgramFolder blocked(other.path());
    std::filesystem::create_directory(blocked.mailRobot());
    writeBytes(blocked.outbox(), "a file, not a folder");
    EXPECT_THROW(blocked.createMailFolders(), std::runtime_error);
}

TEST(ProgramFolder, EachFaxLineHasItsOwnFaxFile)
{
    EXPECT_EQ(ProgramFolder::lineFaxFileName(1, 1), "Fax.$$$"); // the one line sends the day's file name
    EXPECT_EQ(ProgramFolder::lineFaxFileName(1, 3), "Fax1.$$$");
    EXPECT_EQ(ProgramFolder::lineFaxFileName(3, 3), "Fax3.$$$");
    TempHome home;
    ProgramFolder folder(home.path());
    for (const char* name : {"Fax.$$$", "Fax2.$$$", "Fax10.$$$", "FaxA.$$$", "Fax.$$$.new", "fax3.$$$"})
        writeBytes(folder.file(name), "x");
    EXPECT_EQ(folder.faxFiles(),
              (std::vector<std::filesystem::path>{folder.file("Fax.$$$"), folder.file("Fax10.$$$"), folder.file("Fax2.$$$")}));
}

TEST(ProgramFolder, AnInstalledProgramKeepsItsFilesInTheUsersDataFolder)
{
    TempHome root;
    const auto xdg = root / "data";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const auto folder = [&](const std::string& name, std::initializer_list<const char*> files) {
        std::filesystem::create_directories(root / name);
        for (const char* file : files)
            writeBytes(root / name / file, "");
        return root / name;
    };
    struct Case {
        const char* what;
        std::filesystem::path executableFolder;
        std::optional<std::filesystem::path> home;
        std::filesystem::path expected;
    } cases[] = {
        {"an installed program", folder("bin", {"nimbra", "nimbra-tool"}), {}, xdg / "nimbra"},
        {"a portable copy that has run", folder("copy", {"nimbra", "Nimbra.ini"}), {}, root / "copy"},
        {"a copy with its tables only", folder("tables", {"nimbra", "userlist.dbf"}), {}, root / "tables"},
        {"a build tree", folder("build", {"nimbra", "CMakeCache.txt"}), {}, root / "build"},
        {"--home wins", root / "copy", root / "elsewhere", root / "elsewhere"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseProgramFolder(c.home, c.executableFolder), c.expected) << c.what;

    // A folder the user cannot write (only without root's rights to test).
    if (::geteuid() != 0) {
        const auto locked = folder("locked", {"nimbra", "Nimbra.ini"});
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(chooseProgramFolder({}, locked), xdg / "nimbra");
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }

    // XDG_DATA_HOME must be an absolute path; otherwise ~/.local/share.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("HOME", root.path().c_str(), 1);
    EXPECT_EQ(userDataFolder(), root / ".local" / "share" / "nimbra");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userDataFolder(), root / ".local" / "share" / "nimbra");
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
} // namespace nimbra::program
