#include "settings_file.h"

#include "common/log_sink.h"
#include "program/ini_document.h"
#include "program/settings_table.h"

#include <charconv>

namespace nimbra::program {

std::optional<int> parseSettingInt(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string> infoLinesToSave(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept = lines;
    while (!kept.empty() && kept.back().empty())
        kept.pop_back();
    return kept;
}

std::vector<std::string> linesToSave(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        kept.push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
    }
    return kept;
}

namespace {

// A damaged count must not stall the start-up on millions of empty lines.
constexpr int kMaxNumberedLines = 10000;

std::optional<int> numberIn(const IniDocument& doc, const std::string& section, const std::string& key)
{
    const auto text = doc.value(section, key);
    return text ? parseSettingInt(*text) : std::nullopt;
}

// The value a key takes when the file lacks it or holds no number.
template <class T>
T fallback(const SettingKey& key, const T& current)
{
    return key.defaultsToCurrent ? current : std::get<T>(key.byDefault);
}

// The entries of a list as read, and as saved.
std::vector<std::string> linesRead(std::vector<std::string> lines, LinesRule rule)
{
    return rule == LinesRule::Trimmed ? linesToSave(lines) : lines;
}

std::vector<std::string> linesSaved(const std::vector<std::string>& lines, LinesRule rule)
{
    switch (rule) {
    case LinesRule::Every:
        break;
    case LinesRule::NoTrailingEmpty:
        return infoLinesToSave(lines);
    case LinesRule::Trimmed:
        return linesToSave(lines);
    }
    return lines;
}

// A list's entries: its count, then that many numbered keys (a missing one is
// an empty entry; those numbered above the count are not read).
std::vector<std::string> readLines(const IniDocument& doc, const SettingKey& key, LogSink& log)
{
    int count = numberIn(doc, key.section, key.countKey).value_or(0);
    if (count > kMaxNumberedLines) {
        log.writeLog(key.countKey + "=" + std::to_string(count) + " в файле настроек: прочитано "
                     + std::to_string(kMaxNumberedLines) + " строк");
        count = kMaxNumberedLines;
    }
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(doc.value(key.section, key.key + std::to_string(i)).value_or(std::string()));
    return linesRead(std::move(lines), key.linesRule);
}

// A password as the file stores it: sealed by the vault, or in the clear (as
// written by hand; sealed at the next save).
std::string openedPassword(const std::string& stored, const SettingKey& key, const PasswordVault& vault, LogSink& log)
{
    if (!PasswordVault::isSealed(stored))
        return stored;
    const auto password = vault.open(stored);
    if (!password)
        log.writeLog(key.label + " не удалось расшифровать ключом " + vault.keyFile().string()
                     + ": пароль не загружен");
    return password.value_or(std::string());
}

// Writes a password sealed, never in the clear: a value sealed under a key
// this user does not have is kept for whoever has it, an unchanged one keeps
// its sealed form, and one that cannot be sealed leaves the file as it was.
void savePassword(IniDocument& doc, const SettingKey& key, const std::string& password, const PasswordVault& vault,
                  LogSink& log)
{
    const std::string stored = doc.value(key.section, key.key).value_or(std::string());
    const bool sealedButUnreadable = PasswordVault::isSealed(stored) && !vault.open(stored);
    if (password.empty() && sealedButUnreadable)
        return;
    if (password.empty()) {
        doc.set(key.section, key.key, std::string());
        return;
    }
    if (PasswordVault::isSealed(stored) && vault.open(stored) == password)
        return; // the file stays byte for byte the same
    try {
        doc.set(key.section, key.key, vault.seal(password));
    } catch (const VaultError& e) {
        if (!doc.value(key.section, key.key))
            doc.set(key.section, key.key, std::string());
        log.writeLog(key.label + " не сохранён: " + e.what());
    }
}

void readKey(const IniDocument& doc, const SettingKey& key, Settings& s, const PasswordVault& vault, LogSink& log)
{
    switch (key.kind) {
    case SettingKind::Flag:
        key.flag(s) = numberIn(doc, key.section, key.key).value_or(fallback(key, key.flag(s)) ? 1 : 0) != 0;
        break;
    case SettingKind::Number: {
        const int read = numberIn(doc, key.section, key.key).value_or(fallback(key, key.number(s)));
        key.number(s) = key.rangeIn(s).clamp(read);
        break;
    }
    case SettingKind::Text:
        key.text(s) = doc.value(key.section, key.key).value_or(fallback(key, key.text(s)));
        break;
    case SettingKind::Password:
        key.text(s) = openedPassword(doc.value(key.section, key.key).value_or(std::string()), key, vault, log);
        break;
    case SettingKind::Lines:
        key.lines(s) = readLines(doc, key, log);
        break;
    }
}

void writeKey(IniDocument& doc, const SettingKey& key, const Settings& s, const PasswordVault& vault, LogSink& log)
{
    switch (key.kind) {
    case SettingKind::Flag:
        doc.set(key.section, key.key, key.flag(s) ? "1" : "0");
        break;
    case SettingKind::Number:
        doc.set(key.section, key.key, std::to_string(key.number(s)));
        break;
    case SettingKind::Text:
        doc.set(key.section, key.key, key.text(s));
        break;
    case SettingKind::Password:
        savePassword(doc, key, key.text(s), vault, log);
        break;
    case SettingKind::Lines: {
        const std::vector<std::string> lines = linesSaved(key.lines(s), key.linesRule);
        doc.set(key.section, key.countKey, std::to_string(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i)
            doc.set(key.section, key.key + std::to_string(i + 1), lines[i]);
        break;
    }
    }
}

} // namespace

SettingsFile::SettingsFile(std::filesystem::path iniPath, PasswordVault vault)
    : path_(std::move(iniPath)), vault_(std::move(vault))
{
}

void SettingsFile::load(Settings& s, LogSink& log) const
{
    IniDocument doc;
    try {
        doc.loadFile(path_);
    } catch (const std::exception& e) {
        log.writeLog(std::string("Ошибка чтения файла настроек: ") + e.what());
    }
    for (const SettingKey& key : settingKeys())
        readKey(doc, key, s, vault_, log);
}

void SettingsFile::save(const Settings& s, LogSink& log) const
{
    // Merged into the file as it is now, so that nothing else in it is lost.
    IniDocument doc;
    doc.loadFile(path_);
    for (const SettingKey& key : settingKeys())
        writeKey(doc, key, s, vault_, log);
    doc.saveFile(path_);
}

} // namespace nimbra::program
