#include "mail_commands.h"

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "common/file_stamp.h"
#include "common/log_sink.h"
#include "common/phone_number.h"
#include "data/database.h"
#include "data/table_view.h"

namespace nimbra::mailrobot {

namespace {

const char* const kRule = "=====================================";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

class Interpreter {
public:
    explicit Interpreter(MailCommandContext& c) : c_(c) {}

    void run(const CommandCall& call);

private:
    // Copies a file into the outgoing folder under the file stamp and `name`.
    void queueFile(const std::filesystem::path& source, const std::string& name);
    // Runs an update of UserList and logs the number of rows it changed.
    void update(const std::string& sql, const data::Params& params);
    void logRefusal(const CommandCall& call, const std::string& why);
    // False (with a refusal naming the phone) when `phone` is no phone number.
    bool acceptPhone(const CommandCall& call, const std::string& phone);

    MailCommandContext& c_;
};

void Interpreter::queueFile(const std::filesystem::path& source, const std::string& name)
{
    std::error_code ec;
    std::filesystem::copy_file(source, c_.outbox / (fileStamp() + " " + name),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        c_.log.writeLog("Файл " + source.filename().string() + " не поставлен в отправку: " + ec.message());
}

void Interpreter::update(const std::string& sql, const data::Params& params)
{
    const int changed = c_.db.execute(sql, params);
    c_.log.writeLog("изменено " + std::to_string(changed) + " записей");
}

void Interpreter::logRefusal(const CommandCall& call, const std::string& why)
{
    c_.log.writeLog(std::string(keywordOf(call.command)) + ": " + why + "; ничего не изменено");
}

bool Interpreter::acceptPhone(const CommandCall& call, const std::string& phone)
{
    if (isDiallablePhone(phone))
        return true;
    logRefusal(call, "номер \"" + phone + "\" не принят (допустимы " + kDiallableCharacters + ")");
    return false;
}

void Interpreter::run(const CommandCall& call)
{
    // Arguments go to the tables as UTF-8, like every other text of the program.
    const std::string first = cp1251ToUtf8(call.first);
    const std::string second = cp1251ToUtf8(call.second);
    switch (call.command) {
    case MailCommand::Help:
        for (const auto& line : c_.helpLines)
            c_.log.writeLogPlain(line);
        break;
    case MailCommand::Inif:
        queueFile(c_.programFolder / "Nimbra.ini", "Nimbra.ini");
        break;
    case MailCommand::UserList:
        queueFile(c_.db.tableFile("UserList"), "Userlist.dbf");
        break;
    case MailCommand::CallList:
        queueFile(c_.db.tableFile("CallList"), "CallList.dbf");
        break;
    case MailCommand::AddNum: {
        // A row without a phone would only be dialled in vain every day.
        if (first.empty()) {
            logRefusal(call, "не указан номер");
            break;
        }
        if (!acceptPhone(call, first))
            break;
        data::Record row = c_.subscribers.newRecord();
        data::setRecordValue(row, "PHONE", first);
        c_.subscribers.append(std::move(row));
        break;
    }
    case MailCommand::ChNum:
        if (acceptPhone(call, second))
            update("update UserList set Phone = ? where Phone = ?", {second, first});
        break;
    case MailCommand::Active:
        update("update UserList set Active = ? where Phone = ?", {true, first});
        break;
    case MailCommand::Deactivate:
        update("update UserList set Active = ? where Phone = ?", {false, first});
        break;
    case MailCommand::Name:
        update("update UserList set UserName = ? where Phone = ?", {second, first});
        break;
    case MailCommand::FreeTo:
        if (const auto date = parseFreeToDate(call.second))
            update("update UserList set FreeTo = ? where Phone = ?", {dayNumber(*date), first});
        else
            logRefusal(call, "дата \"" + second + "\" не в виде дд.мм.гггг");
        break;
    case MailCommand::ClearFreeTo:
        update("update UserList set FreeTo = ? where Phone = ?", {data::Value(), first});
        break;
    case MailCommand::HideTel:
        update("update UserList set HideTel = ? where Phone = ?", {true, first});
        break;
    case MailCommand::ShowTel:
        update("update UserList set HideTel = ? where Phone = ?", {false, first});
        break;
    case MailCommand::WorkDays:
        if (validWorkDays(call.second))
            update("update UserList set WorkDays = ? where Phone = ?", {second, first});
        else
            logRefusal(call, "дни \"" + second + "\" не цифры от 1 до 7 без повторов");
        break;
    }
}

} // namespace

std::optional<DateTime> parseFreeToDate(std::string_view text)
{
    if (text.size() != 10 || text[2] != '.' || text[5] != '.')
        return std::nullopt;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!isDigit(text[i]))
            return std::nullopt;
    const auto number = [&](size_t at, size_t length) {
        int n = 0;
        for (size_t i = at; i < at + length; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    DateTime date;
    date.day = number(0, 2);
    date.month = number(3, 2);
    date.year = number(6, 4);
    date.hour = date.minute = date.second = date.millisecond = 0;
    if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1
        || date.day > daysInMonth(date.year, date.month))
        return std::nullopt;
    return date;
}

bool validWorkDays(std::string_view text)
{
    if (text.empty())
        return false;
    bool seen[8] = {};
    for (char c : text) {
        if (c < '1' || c > '7' || seen[c - '0'])
            return false;
        seen[c - '0'] = true;
    }
    return true;
}

void RunMailCommands(const std::vector<std::string>& lines, MailCommandContext& context)
{
    LogSink& log = context.log;
    log.writeLog("Обработка команд сообщения:");
    log.writeLog(kRule);
    for (const auto& line : lines)
        log.writeLog(line);
    log.writeLog(kRule);

    Interpreter interpreter(context);
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        const std::string trimmed = trimCommandLine(utf8ToCp1251(line));
        log.writeLog("Обработка команды >" + cp1251ToUtf8(trimmed) + "<");
        for (const CommandCall& call : matchCommands(trimmed))
            interpreter.run(call);
    }
}

} // namespace nimbra::mailrobot
