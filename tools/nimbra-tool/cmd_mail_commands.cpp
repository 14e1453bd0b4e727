// nimbra-tool mail-commands: runs the mail command language over the text of
// a command message against the tables of a program folder, printing the log
// lines the robot would write, so that a message can be tried before it is
// mailed. With --dry-run the commands run on copies of the tables.
#include "command.h"

#include "common/cp1251.h"
#include "common/log_sink.h"
#include "data/database.h"
#include "data/table_editing.h"
#include "data/table_view.h"
#include "data/tables.h"
#include "mailrobot/command_language.h"
#include "mailrobot/mail_commands.h"
#include "program/help_text.h"
#include "program/program_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Prints each log line as it is written.
class PrintedLog : public nimbra::LogSink {
public:
    void writeLog(std::string_view text) override { print(nimbra::logLine(text)); }
    void writeLogPlain(std::string_view text) override { print(text); }

private:
    static void print(std::string_view line)
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("не открывается " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch copy of the settings file and the tables of a program folder.
class Scratch {
public:
    explicit Scratch(const fs::path& home)
    {
        std::string pattern = (fs::temp_directory_path() / "nimbra-try-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("временная папка не создаётся");
        path_ = pattern;
        for (const auto& entry : fs::directory_iterator(home)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".dbf" || ext == ".DBF" || entry.path().filename() == "Nimbra.ini"))
                fs::copy_file(entry.path(), path_ / entry.path().filename());
        }
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

int run(const nimbra::tool::Args& input)
{
    using namespace nimbra;
    tool::Args args = input;
    const fs::path home = tool::takeOption(args, "--home", ".");
    const bool utf8 = tool::takeFlag(args, "--utf8");
    const bool dryRun = tool::takeFlag(args, "--dry-run");
    tool::expectPositional(args, 1);

    const std::string bytes = readFile(args[0]);
    if (utf8 && !isValidUtf8(bytes))
        throw tool::UsageError(args[0] + " is not UTF-8 text");
    const auto lines = mailrobot::splitLines(utf8 ? bytes : cp1251ToUtf8(bytes));

    std::unique_ptr<Scratch> scratch;
    if (dryRun)
        scratch = std::make_unique<Scratch>(home);
    const program::ProgramFolder folder(dryRun ? scratch->path() : home);
    folder.createMailFolders();
    data::Database db(folder.root());
    if (!db.tableExists(data::kUserList.name))
        throw std::runtime_error("в папке " + home.string() + " нет таблицы UserList.dbf");
    data::TableView subscribers(db, data::kSubscriberView.table, data::kSubscriberView.orderBy);
    data::useSubscriberRules(subscribers);
    subscribers.open();

    PrintedLog log;
    mailrobot::MailCommandContext context{db, subscribers, folder.root(), folder.outbox(), program::commandHelpLines(),
                                          log};
    try {
        mailrobot::RunMailCommands(lines, context);
    } catch (const std::exception& e) {
        // What the mail session would log; the lines after it were not run.
        log.writeLog(std::string("Ошибка: \"") + e.what() + "\"");
        return 1;
    }
    if (dryRun)
        std::fprintf(stderr, "(dry run: the tables and the outgoing folder of %s are unchanged)\n",
                     home.string().c_str());
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(mail_commands, "mail-commands", "[--home DIR] [--utf8] [--dry-run] FILE",
                    "run the mail commands of a message text (Windows-1251, or UTF-8 with --utf8) on the tables "
                    "of a program folder and print the log lines; --dry-run works on copies",
                    run)
