// The mail command interpreter on real tables in a scratch program folder.
#include "mailrobot_test_support.h"

#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "data/database.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::mailrobot;
using namespace mailtest;

namespace {

const DateTime kNow{2026, 12, 14, 16, 40, 5, 0};

struct Commands {
    FixedClock clock{kNow};
    ScopedClock useClock{clock};
    ProgramFolder folder;
    MemoryLog log;

    void run(const std::vector<std::string>& lines)
    {
        MailCommandContext context{*folder.db, *folder.subscribers, folder.root(), folder.outbox(),
                                   testHelpLines(), log};
        RunMailCommands(lines, context);
    }
    // The log lines without their time stamps.
    std::vector<std::string> logTexts() const
    {
        std::vector<std::string> out;
        const std::string prefix = logTimePrefix(kNow) + " ";
        for (const auto& line : log.lines())
            out.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
        return out;
    }
    // Log lines after the echo of the message (the part the commands wrote).
    std::vector<std::string> commandLog() const
    {
        auto texts = logTexts();
        size_t rules = 0, at = 0;
        while (at < texts.size() && rules < 2)
            if (texts[at++] == "=====================================")
                ++rules;
        return {texts.begin() + long(at), texts.end()};
    }
};

} // namespace

TEST(MailCommands, EchoesTheMessageThenLogsEveryNonEmptyTrimmedLine)
{
    Commands c;
    c.run({"", "  HELP ", "   ", "unknown words"});
    EXPECT_EQ(c.logTexts(), (std::vector<std::string>{
                                "Обработка команд сообщения:",
                                "=====================================",
                                "",
                                "  HELP ",
                                "   ",
                                "unknown words",
                                "=====================================",
                                "Обработка команды >HELP<",
                                "   Команды MailRobot:",  // HELP: the help lines, without time stamps
                                "HELP - отображение настоящего списка команд",
                                "Обработка команды ><",   // a line of blanks is not empty
                                "Обработка команды >unknown words<",
                            }));
    // The help lines really carry no time stamp.
    EXPECT_EQ(c.log.lines()[8], "   Команды MailRobot:");
}

TEST(MailCommands, ChangeSubscribersByPhoneAndLogTheCount)
{
    struct Case {
        std::vector<std::string> lines;
        const char* column;
        std::vector<std::string> after;  // the column of the rows 11-11-11, 12-34-56, 12-34-56 (by UIN)
        std::vector<std::string> logged;
    } cases[] = {
        {{"ACTIVE 12-34-56"}, "ACTIVE", {"0", "1", "1"}, {"изменено 2 записей"}},
        {{"-ACTIVE 12-34-56"}, "ACTIVE", {"0", "0", "0"}, {"изменено 2 записей"}},
        {{"-active 11-11-11"}, "ACTIVE", {"0", "1", "1"}, {"изменено 1 записей"}},
        {{"CHNUM 11-11-11 22-22-22"}, "PHONE", {"22-22-22", "12-34-56", "12-34-56"}, {"изменено 1 записей"}},
        {{"CHNUM 99-99-99 22-22-22"}, "PHONE", {"11-11-11", "12-34-56", "12-34-56"}, {"изменено 0 записей"}},
        {{"CHNUM 11-11-11"}, "PHONE", {"11-11-11", "12-34-56", "12-34-56"}, {"изменено 1 записей"}},
        {{"NAME 12-34-56 Ivanov Ivan"}, "USERNAME", {"Старый", "Ivanov Ivan", "Ivanov Ivan"}, {"изменено 2 записей"}},
        {{"name 11-11-11 Пётр Ёжиков"}, "USERNAME", {"Пётр Ёжиков", "Старый", "Старый"}, {"изменено 1 записей"}},
        {{"NAME 11-11-11"}, "USERNAME", {"11-11-11", "Старый", "Старый"}, {"изменено 1 записей"}},
        // Two blanks before and after the keyword and one at the end: trimmed, and it works.
        {{"  ACTIVE  12-34-56 "}, "ACTIVE", {"0", "1", "1"}, {"изменено 2 записей"}},
        // Three blanks between keyword and phone: a blank stays in front of the phone.
        {{"ACTIVE   12-34-56"}, "ACTIVE", {"0", "1", "1"}, {"изменено 0 записей"}},
        // Quotes and SQL in arguments are values, nothing else.
        {{"NAME 11-11-11 x'; delete from UserList; --"}, "USERNAME",
         {"x'; delete from UserList; --", "Старый", "Старый"}, {"изменено 1 записей"}},
        {{"-ACTIVE ' or 1=1 --"}, "ACTIVE", {"0", "1", "1"}, {"изменено 0 записей"}},
        {{"CHNUM 11-11-11 \"12-34-56\" or Phone=Phone"}, "PHONE", {"11-11-11", "12-34-56", "12-34-56"},
         {"CHNUM: номер \"\"12-34-56\" or Phone=Phone\" не принят (допустимы цифры, пробел, - ( ) + * # , и W P T); "
          "ничего не изменено"}},
        // A new phone is a phone number and nothing else: the modem dials it as it stands.
        {{"CHNUM 11-11-11 555;S0=1"}, "PHONE", {"11-11-11", "12-34-56", "12-34-56"},
         {"CHNUM: номер \"555;S0=1\" не принят (допустимы цифры, пробел, - ( ) + * # , и W P T); ничего не изменено"}},
        {{"CHNUM 11-11-11 8(495)123-45-67,,*1#"}, "PHONE", {"8(495)123-45-67,,*1#", "12-34-56", "12-34-56"},
         {"изменено 1 записей"}},
        // The commands the help text announces.
        {{"HIDETEL 12-34-56"}, "HIDETEL", {"0", "1", "1"}, {"изменено 2 записей"}},
        {{"-HIDETEL 11-11-11"}, "HIDETEL", {"0", "0", "0"}, {"изменено 1 записей"}},
        {{"WORKDAYS 12-34-56 1357"}, "WORKDAYS", {"12345", "1357", "1357"}, {"изменено 2 записей"}},
        {{"WORKDAYS 12-34-56 128"}, "WORKDAYS", {"12345", "12345", "12345"},
         {"WORKDAYS: дни \"128\" не цифры от 1 до 7 без повторов; ничего не изменено"}},
        {{"WORKDAYS 12-34-56 1123"}, "WORKDAYS", {"12345", "12345", "12345"},
         {"WORKDAYS: дни \"1123\" не цифры от 1 до 7 без повторов; ничего не изменено"}},
        {{"WORKDAYS 12-34-56"}, "WORKDAYS", {"12345", "12345", "12345"},
         {"WORKDAYS: дни \"12-34-56\" не цифры от 1 до 7 без повторов; ничего не изменено"}},
        {{"FREETO 11-11-11 29.02.2028"}, "FREETO", {"46812", "46385", "46385"}, {"изменено 1 записей"}},
        {{"FREETO 11-11-11 29.02.2027"}, "FREETO", {"46385", "46385", "46385"},
         {"FREETO: дата \"29.02.2027\" не в виде дд.мм.гггг; ничего не изменено"}},
        {{"FREETO 11-11-11 1.3.2027"}, "FREETO", {"46385", "46385", "46385"},
         {"FREETO: дата \"1.3.2027\" не в виде дд.мм.гггг; ничего не изменено"}},
        {{"-FREETO 12-34-56"}, "FREETO", {"46385", "", ""}, {"изменено 2 записей"}},
    };
    for (const Case& k : cases) {
        Commands c;
        c.folder.addSubscriber("11-11-11", "Старый");
        c.folder.addSubscriber("12-34-56", "Старый");
        c.folder.addSubscriber("12-34-56", "Старый");
        c.folder.db->execute("update UserList set Active = FALSE, HideTel = FALSE where Phone = '11-11-11'");
        c.run(k.lines);
        EXPECT_EQ(c.folder.column(k.column), k.after) << k.lines[0];
        auto log = c.commandLog();
        log.erase(log.begin()); // "Обработка команды >...<"
        EXPECT_EQ(log, k.logged) << k.lines[0];
        EXPECT_EQ(c.folder.column("UIN"), (std::vector<std::string>{"1", "2", "3"})) << k.lines[0];
    }
    EXPECT_EQ(dayNumber(2028, 2, 29), 46812);
    EXPECT_EQ(dayNumber(kNow) + 15, 46385);
}

TEST(MailCommands, AddNumAddsASubscriberWithTheNewRowValuesAndTheNextNumber)
{
    Commands c;
    c.folder.addSubscriber("12-34-56", "Старый");
    c.run({"ADDNUM 12-34-56", "ADDNUM12-34-56", "addnum 77-77-77", "ADDNUM"});
    EXPECT_EQ(c.folder.column("PHONE"), (std::vector<std::string>{"12-34-56", "12-34-56", "2-34-56", "77-77-77"}));
    EXPECT_EQ(c.folder.column("UIN"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(c.folder.column("USERNAME"), (std::vector<std::string>{"Старый", "=14", "=14", "=14"}));
    EXPECT_EQ(c.folder.column("WORKDAYS"), (std::vector<std::string>{"12345", "12345", "12345", "12345"}));
    EXPECT_EQ(c.folder.column("ACTIVE")[3], "1");
    EXPECT_EQ(c.folder.column("VALUTA")[3], "1");
    EXPECT_EQ(c.folder.column("HIDETEL")[3], "0");
    // The new rows are in the view the grid shows, at its end.
    EXPECT_EQ(c.folder.subscribers->rowCount(), 4);
    EXPECT_EQ(c.folder.subscribers->at(3, "PHONE").toText(), "77-77-77");
    // No phone, no subscriber: the refusal is logged.
    EXPECT_EQ(c.commandLog().back(), "ADDNUM: не указан номер; ничего не изменено");
}

TEST(MailCommands, AddNumRefusesWhatIsNoPhoneNumber)
{
    Commands c;
    c.folder.addSubscriber("12-34-56");
    c.run({"ADDNUM 555;S0=1", "ADDNUM 777&W", "ADDNUM 9W 8(800) 555-35-35"});
    EXPECT_EQ(c.folder.column("PHONE"), (std::vector<std::string>{"12-34-56", "9W 8(800) 555-35-35"}));
    const auto log = c.commandLog();
    for (const char* phone : {"555;S0=1", "777&W"})
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "ADDNUM: номер \"" + std::string(phone)
                                + "\" не принят (допустимы цифры, пробел, - ( ) + * # , и W P T); ничего не изменено"),
                  log.end())
            << phone;
}

TEST(MailCommands, QueueCopiesOfTheSettingsAndTablesUnderTheFileStamp)
{
    Commands c;
    c.folder.addSubscriber("12-34-56");
    writeBytes(c.folder.root() / "Nimbra.ini", "[main]\r\nAutorun=0\r\n");
    writeBytes(c.folder.outbox() / "14-12-2026 16-40 Nimbra.ini", "older copy");
    c.run({"inif", "send USERLIST please", "CallList"});
    EXPECT_EQ(fileNames(c.folder.outbox()), (std::vector<std::string>{"14-12-2026 16-40 CallList.dbf",
                                                                       "14-12-2026 16-40 Nimbra.ini",
                                                                       "14-12-2026 16-40 Userlist.dbf"}));
    EXPECT_EQ(readBytes(c.folder.outbox() / "14-12-2026 16-40 Nimbra.ini"), "[main]\r\nAutorun=0\r\n");
    EXPECT_EQ(readBytes(c.folder.outbox() / "14-12-2026 16-40 Userlist.dbf"),
              readBytes(c.folder.db->tableFile("UserList")));
    // A copy that fails is told, and the lines after it still run.
    std::filesystem::remove(c.folder.root() / "Nimbra.ini");
    c.log = MemoryLog();
    c.run({"INIF", "ACTIVE 12-34-56"});
    const auto log = c.commandLog();
    EXPECT_EQ(log[1].rfind("Файл Nimbra.ini не поставлен в отправку: ", 0), 0u) << log[1];
    EXPECT_EQ(log.back(), "изменено 1 записей");
}

TEST(MailCommands, AFailingUpdateEndsTheCommands)
{
    Commands c;
    c.folder.addSubscriber("11-11-11");
    // The new phone does not fit the 32 characters of the column.
    EXPECT_THROW(c.run({"CHNUM 11-11-11 " + std::string(40, '9'), "ACTIVE 11-11-11", "-ACTIVE 11-11-11"}),
                 std::exception);
    EXPECT_EQ(c.commandLog(), std::vector<std::string>{"Обработка команды >CHNUM 11-11-11 " + std::string(40, '9') + "<"});
    EXPECT_EQ(c.folder.column("PHONE"), std::vector<std::string>{"11-11-11"});
}

TEST(MailCommands, FreeToDatesAndWorkDays)
{
    EXPECT_TRUE(parseFreeToDate("31.12.2026"));
    EXPECT_TRUE(parseFreeToDate("29.02.2024"));
    for (const char* bad : {"31.11.2026", "00.01.2026", "01.13.2026", "1.01.2026", "01-01-2026", "01.01.26",
                            "01.01.2026 ", "аа.01.2026", "01.01.1899", ""})
        EXPECT_FALSE(parseFreeToDate(bad)) << bad;
    EXPECT_TRUE(validWorkDays("1234567"));
    EXPECT_TRUE(validWorkDays("71"));
    for (const char* bad : {"", "0", "8", "12345678", "11", "1 2", "1-5"})
        EXPECT_FALSE(validWorkDays(bad)) << bad;
}
