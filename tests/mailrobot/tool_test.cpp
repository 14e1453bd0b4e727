// nimbra-tool mail-commands on a program folder made by nimbra-tool tables.
#include "mailrobot_test_support.h"

#include "common/cp1251.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace mailtest;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun tool(const std::string& args)
{
    const std::string command = std::string(NIMBRA_BINARY_DIR) + "/nimbra-tool " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

} // namespace

TEST(MailCommandsTool, RunsAMessageOnTheTablesAndPrintsTheLog)
{
    ProgramFolder folder;
    folder.addSubscriber("12-34-56", "Старый");
    const std::string home = "--home '" + folder.root().string() + "'";
    writeBytes(folder.root() / "msg.txt", nimbra::utf8ToCp1251("NAME 12-34-56 Заря\r\nuserlist\r\nWORKDAYS 12-34-56 9\r\n"));
    folder.subscribers.reset();
    folder.db.reset(); // the tool opens the tables itself

    // A dry run prints the same log and changes nothing.
    ToolRun dry = tool("mail-commands --dry-run " + home + " '" + (folder.root() / "msg.txt").string() + "'");
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find(" изменено 1 записей\n"), std::string::npos) << dry.out;
    EXPECT_TRUE(fileNames(folder.outbox()).empty());

    ToolRun real = tool("mail-commands " + home + " '" + (folder.root() / "msg.txt").string() + "'");
    EXPECT_EQ(real.status, 0) << real.out;
    for (const char* line : {" Обработка команд сообщения:\n", " NAME 12-34-56 Заря\n",
                             " Обработка команды >NAME 12-34-56 Заря<\n", " изменено 1 записей\n",
                             " WORKDAYS: дни \"9\" не цифры от 1 до 7 без повторов; ничего не изменено\n"})
        EXPECT_NE(real.out.find(line), std::string::npos) << line << real.out;
    EXPECT_NE(tool("sql " + home + " 'select UserName from UserList'").out.find("USERNAME\nЗаря\n"), std::string::npos);
    ASSERT_EQ(fileNames(folder.outbox()).size(), 1u);
    EXPECT_TRUE(fileNames(folder.outbox())[0].ends_with(" Userlist.dbf"));

    // UTF-8 text with --utf8; a failing update ends the commands with status 1.
    writeBytes(folder.root() / "bad.txt", "CHNUM 12-34-56 " + std::string(40, '9') + "\nNAME 12-34-56 Ёж\n");
    ToolRun bad = tool("mail-commands --utf8 " + home + " '" + (folder.root() / "bad.txt").string() + "'");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find(" Ошибка: \"Таблица UserList.dbf: "), std::string::npos) << bad.out;
    EXPECT_EQ(bad.out.find("Обработка команды >NAME"), std::string::npos) << bad.out;
    EXPECT_EQ(tool("mail-commands --utf8 " + home + " '" + (folder.root() / "msg.txt").string() + "'").status, 2);
}
