#include "mail_exchange.h"

#include "outbox_archiver.h"
#include "password_check.h"

#include "common/file_stamp.h"

#include <fstream>

namespace nimbra::mailrobot {

namespace fs = std::filesystem;

namespace {

std::string trimmedAddress(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw MailError("Файл " + path.filename().string() + " не записан");
}

} // namespace

std::string pop3UserName(const std::string& email)
{
    return email.substr(0, email.find('@'));
}

MailExchange::MailExchange(const MailSettings& settings, const MailFolders& folders, MailLibrary& library,
                           MailSessionHost& host)
    : settings_(settings), folders_(folders), library_(library), host_(host)
{
}

bool MailExchange::run()
{
    failed_ = false;
    host_.writeLog("Запущен MailRobot");
    host_.writeLog("Архивирование всех исходящих файлов");
    archive();

    goOnline();
    guarded([this] { connectPop3(); });
    guarded([this] { receive(); });
    // The QUIT makes the deletion final. Its failure is logged like any other,
    // so that the SMTP part still runs and the line is still hung up.
    status("Отключаю pop3");
    guarded([this] {
        if (pop3_)
            pop3_->disconnect();
    });
    guarded([this] { connectSmtp(); });
    guarded([this] { send(); });
    status("Отключаю SMTP");
    guarded([this] {
        if (smtp_)
            smtp_->disconnect();
    });

    if (failed_)
        host_.writeLog("Неудачная почтовая сессия");
    goOffline();
    return !failed_;
}

void MailExchange::status(std::string_view text)
{
    host_.setMailStatus(text);
    host_.processPendingEvents();
}

void MailExchange::guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        host_.writeLog(std::string("Ошибка: \"") + e.what() + "\"");
        failed_ = true;
    }
}

void MailExchange::archive()
{
    // A failed archive leaves every file in place: they are mailed unpacked.
    try {
        const ArchiveResult result = archiveOutbox(folders_.outbox, fileStamp() + " Attach.zip");
        if (!result.packed.empty())
            host_.writeLog("В архив " + result.archive.filename().string() + " упаковано файлов: "
                           + std::to_string(result.packed.size()));
        for (const auto& name : result.notRemoved)
            host_.writeLog("Файл " + name + " упакован, но не удалён из исходящих");
    } catch (const std::exception& e) {
        host_.writeLog(std::string("Ошибка архивирования: \"") + e.what() + "\"; файлы отправляются без упаковки");
    }
}

void MailExchange::goOnline()
{
    host_.showMailTab();
    status("Соединяюсь с интернет");
    if (settings_.internetConnect)
        host_.dialInternet(settings_.connectionName);
}

void MailExchange::goOffline()
{
    status("Отключаю интернет");
    if (settings_.internetConnect)
        host_.hangUpInternet();
    status("Готово");
}

void MailExchange::connectPop3()
{
    status("Соединяюсь с pop3");
    host_.writeLog("Соединение с POP3");
    pop3_ = library_.pop3(settings_);
    pop3_->connect();
}

void MailExchange::receive()
{
    status("Получаю количество сообщений");
    if (!pop3_)
        throw MailError("нет соединения с POP3");
    const int count = pop3_->messageCount();
    if (count == 0)
        return;
    host_.writeLog("Загрузка сообщения");
    status("Осталось загрузить: " + std::to_string(count) + " сообщений");
    // Whatever the first message is, it goes after this: a message that cannot
    // be read must not stand first in the mailbox and fail every session.
    const std::size_t size = pop3_->firstSize();
    if (size > kMaxCommandMessageBytes) {
        host_.writeLog("Сообщение размером " + std::to_string(size) + " байт больше 1 МБ: удаляется без чтения");
    } else {
        try {
            const std::string subject = pop3_->firstSubject();
            if (settings_.acceptCommands && subjectMatchesPassword(subject, settings_.password)) {
                host_.writeLog("Пароль совпал");
                const std::vector<std::string> lines = pop3_->firstBodyLines();
                // A command that fails ends the commands, but the message is still
                // deleted: obeyed once, it must not be obeyed again next time.
                guarded([&] { host_.runMailCommands(lines); });
            }
        } catch (const UnreadableMessage& e) {
            host_.writeLog(std::string("Сообщение не прочитано: ") + e.what());
        }
    }
    status("Удаляю");
    host_.writeLog("Удаление сообщения");
    pop3_->deleteFirst();
}

void MailExchange::connectSmtp()
{
    status("Соединяюсь с SMTP");
    host_.writeLog("Соединение с SMTP");
    smtp_ = library_.smtp(settings_);
    smtp_->connect();
    host_.writeLog("Готово");
}

void MailExchange::send()
{
    host_.writeLog("Отправка сообщений");
    OutgoingMessage message;
    message.from = settings_.email;
    message.generated = nimbra::now();
    message.attachments = folderFiles(folders_.outbox);
    std::vector<std::string> names;
    for (const fs::path& file : message.attachments) {
        // Read-only files must not stay behind when the files move on.
        std::error_code ec;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        names.push_back(file.filename().string());
    }
    message.bodyLines = robotMessageBody(message.generated, names, host_.logLines());

    for (const std::string& line : settings_.recipients) {
        const std::string address = trimmedAddress(line);
        if (address.empty())
            continue;
        status("=> " + address);
        const std::string bytes = library_.compose(message, address);
        writeFile(folders_.programFolder / (fileStamp() + " CurrMsg.msg"), bytes);
        if (!smtp_)
            throw MailError("нет соединения с SMTP");
        smtp_->send(settings_.email, address, bytes);
    }

    for (const fs::path& file : message.attachments) {
        std::error_code ec;
        fs::rename(file, folders_.sent / file.filename(), ec);
        if (ec)
            host_.writeLog("Файл " + file.filename().string() + " не перенесён в отправленные: " + ec.message());
    }
    host_.writeLog("Готово");
}

} // namespace nimbra::mailrobot
