// Helpers of the mail robot's tests: a scratch program folder with the
// tables and mail folders, and a session host that records what the session
// logs, shows and asks for.
#pragma once

#include "mailrobot/mail_commands.h"
#include "mailrobot/mail_exchange.h"

#include "common/clock.h"
#include "common/log_sink.h"
#include "data/database.h"
#include "data/table_editing.h"
#include "data/table_preparation.h"
#include "data/table_view.h"
#include "data/tables.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mailtest {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names of the files of a folder, sorted.
inline std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program folder under the temporary folder with the tables and the mail
// folders (kept when NIMBRA_KEEP_TEST_FILES is set).
class ProgramFolder {
public:
    ProgramFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "nimbra-mail-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        for (const char* sub : {"MailRobot/INBOX", "MailRobot/COMLETED", "MailRobot/OUTBOX", "MailRobot/SENT"})
            fs::create_directories(root_ / sub);
        db = std::make_unique<nimbra::data::Database>(root_);
        nimbra::NullLog quiet;
        nimbra::data::PrepareTables(*db, 30, quiet);
        subscribers = std::make_unique<nimbra::data::TableView>(*db, nimbra::data::kSubscriberView.table,
                                                                nimbra::data::kSubscriberView.orderBy);
        nimbra::data::useSubscriberRules(*subscribers);
        subscribers->open();
    }
    ~ProgramFolder()
    {
        subscribers.reset();
        db.reset();
        if (!std::getenv("NIMBRA_KEEP_TEST_FILES")) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const fs::path& root() const { return root_; }
    fs::path outbox() const { return root_ / "MailRobot" / "OUTBOX"; }
    fs::path sent() const { return root_ / "MailRobot" / "SENT"; }
    nimbra::mailrobot::MailFolders mailFolders() const { return {root_, outbox(), sent()}; }

    // A subscriber with the new-row values and a phone and name.
    void addSubscriber(const std::string& phone, const std::string& name = {})
    {
        auto row = subscribers->newRecord();
        nimbra::data::setRecordValue(row, "PHONE", phone);
        if (!name.empty())
            nimbra::data::setRecordValue(row, "USERNAME", name);
        subscribers->append(row);
    }
    // One column of every UserList row, ordered by UIN.
    std::vector<std::string> column(const std::string& name)
    {
        const auto result = db->query("select " + name + " from UserList order by UIN");
        std::vector<std::string> values;
        for (const auto& row : result.rows)
            values.push_back(row[0].toText());
        return values;
    }

    std::unique_ptr<nimbra::data::Database> db;
    std::unique_ptr<nimbra::data::TableView> subscribers;

private:
    fs::path root_;
};

inline const std::vector<std::string>& testHelpLines()
{
    static const std::vector<std::string> lines{"   Команды MailRobot:", "HELP - отображение настоящего списка команд"};
    return lines;
}

// Records the session's log lines, status texts and calls in one transcript:
// "log: ...", "status: ...", "dial: NAME", "hang up", "tab", "commands: N lines".
class RecordingHost : public nimbra::mailrobot::MailSessionHost {
public:
    void writeLog(std::string_view text) override
    {
        log.writeLog(text);
        transcript.push_back("log: " + std::string(text));
    }
    void writeLogPlain(std::string_view text) override
    {
        log.writeLogPlain(text);
        transcript.push_back("log: " + std::string(text));
    }
    void setMailStatus(std::string_view text) override { transcript.push_back("status: " + std::string(text)); }
    void processPendingEvents() override { ++eventRuns; }
    void showMailTab() override { transcript.push_back("tab"); }
    void dialInternet(const std::string& name) override { transcript.push_back("dial: " + name); }
    void hangUpInternet() override { transcript.push_back("hang up"); }
    std::vector<std::string> logLines() const override { return log.lines(); }
    void runMailCommands(const std::vector<std::string>& lines) override
    {
        transcript.push_back("commands: " + std::to_string(lines.size()) + " lines");
        receivedCommands.push_back(lines);
        if (commands)
            commands(lines);
    }

    // Carries out commands on a program folder's tables.
    void obeyOn(ProgramFolder& folder)
    {
        commands = [this, &folder](const std::vector<std::string>& lines) {
            nimbra::mailrobot::MailCommandContext context{*folder.db, *folder.subscribers, folder.root(),
                                                          folder.outbox(), testHelpLines(), *this};
            nimbra::mailrobot::RunMailCommands(lines, context);
        };
    }

    // The transcript entries that start with `prefix`, prefix removed.
    std::vector<std::string> only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& entry : transcript)
            if (entry.rfind(prefix, 0) == 0)
                out.push_back(entry.substr(prefix.size()));
        return out;
    }
    bool logged(const std::string& text) const
    {
        for (const auto& entry : only("log: "))
            if (entry == text)
                return true;
        return false;
    }

    nimbra::MemoryLog log;
    std::vector<std::string> transcript;
    std::vector<std::vector<std::string>> receivedCommands;
    std::function<void(const std::vector<std::string>&)> commands;
    int eventRuns = 0;
};

} // namespace mailtest
