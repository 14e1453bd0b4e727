#include "settings_file.h"

#include "common/log_sink.h"
#include "program/ini_document.h"

#include <charconv>

namespace nimbra::program {

int IntRange::clamp(int value) const
{
    if (!bounded())
        return value;
    return value < min ? min : value > max ? max : value;
}

IntRange ranges::currInfoLine(size_t lineCount)
{
    return IntRange{1, static_cast<int>(lineCount) + 1};
}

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

constexpr const char* kMain = "main";
constexpr const char* kMisc = "misc";
constexpr const char* kMailRobot = "MailRobot";
constexpr const char* kCurrency = "Currency";
constexpr const char* kSip = "SIP";
constexpr const char* kMailPasswordLabel = "Пароль почты (pwd)";
constexpr const char* kSipPasswordLabel = "Пароль SIP (Password)";
constexpr const char* kLines = "Lines";
constexpr int kMaxNumberedLines = 10000;

// Typed reads with the defaults and ranges of the settings.
class Reader {
public:
    explicit Reader(const IniDocument& doc) : doc_(doc) {}

    std::string text(const char* section, const std::string& key, const std::string& fallback) const
    {
        return doc_.value(section, key).value_or(fallback);
    }
    int number(const char* section, const char* key, int fallback, IntRange range = {}) const
    {
        const auto v = doc_.value(section, key);
        const auto n = v ? parseSettingInt(*v) : std::nullopt;
        return range.clamp(n.value_or(fallback));
    }
    bool flag(const char* section, const char* key, bool fallback) const
    {
        return number(section, key, fallback ? 1 : 0) != 0;
    }
    std::vector<std::string> numberedLines(const char* section, const char* countKey, const char* lineKey,
                                           LogSink& log) const
    {
        int count = number(section, countKey, 0);
        // A damaged count must not stall the start-up on millions of empty lines.
        if (count > kMaxNumberedLines) {
            log.writeLog(std::string(countKey) + "=" + std::to_string(count) + " в файле настроек: прочитано "
                         + std::to_string(kMaxNumberedLines) + " строк");
            count = kMaxNumberedLines;
        }
        std::vector<std::string> lines;
        for (int i = 1; i <= count; ++i)
            lines.push_back(text(section, lineKey + std::to_string(i), {}));
        return lines;
    }

private:
    const IniDocument& doc_;
};

class Writer {
public:
    explicit Writer(IniDocument& doc) : doc_(doc) {}

    void text(const char* section, const std::string& key, const std::string& value) { doc_.set(section, key, value); }
    void number(const char* section, const char* key, int value) { doc_.set(section, key, std::to_string(value)); }
    void flag(const char* section, const char* key, bool value) { doc_.set(section, key, value ? "1" : "0"); }
    void numberedLines(const char* section, const char* countKey, const char* lineKey,
                       const std::vector<std::string>& lines)
    {
        number(section, countKey, static_cast<int>(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i)
            text(section, lineKey + std::to_string(i + 1), lines[i]);
    }

private:
    IniDocument& doc_;
};

// A password as the file stores it: sealed by the vault, or in the clear (as
// written by hand; sealed at the next save). `label` names it in the log.
std::string openedPassword(const std::string& stored, const PasswordVault& vault, const std::string& label,
                           LogSink& log)
{
    if (!PasswordVault::isSealed(stored))
        return stored;
    const auto password = vault.open(stored);
    if (!password)
        log.writeLog(label + " не удалось расшифровать ключом " + vault.keyFile().string() + ": пароль не загружен");
    return password.value_or(std::string());
}

// Writes `password` sealed, never in the clear: a value sealed under a key
// this user does not have is kept for whoever has it, an unchanged one keeps
// its sealed form, and one that cannot be sealed leaves the file as it was.
void savePassword(IniDocument& doc, Writer& w, const char* section, const char* key, const std::string& password,
                  const PasswordVault& vault, const std::string& label, LogSink& log)
{
    const std::string stored = doc.value(section, key).value_or(std::string());
    const bool sealedButUnreadable = PasswordVault::isSealed(stored) && !vault.open(stored);
    if (password.empty() && sealedButUnreadable)
        return;
    if (password.empty()) {
        w.text(section, key, std::string());
        return;
    }
    if (PasswordVault::isSealed(stored) && vault.open(stored) == password)
        return; // the file stays byte for byte the same
    try {
        w.text(section, key, vault.seal(password));
    } catch (const VaultError& e) {
        if (!doc.value(section, key))
            w.text(section, key, std::string());
        log.writeLog(label + " не сохранён: " + e.what());
    }
}

} // namespace

SettingsFile::SettingsFile(std::filesystem::path iniPath, PasswordVault vault)
    : path_(std::move(iniPath)), vault_(std::move(vault))
{
}

void SettingsFile::load(Settings& s, LogSink& log) const
{
    // Captured before anything is read: the "Currency" keys default to it.
    const Settings::Currency currencyBefore = s.currency;
    const Settings defaults;

    IniDocument doc;
    try {
        doc.loadFile(path_);
    } catch (const std::exception& e) {
        log.writeLog(std::string("Ошибка чтения файла настроек: ") + e.what());
    }
    const Reader r(doc);

    auto& m = s.main;
    const auto& dm = defaults.main;
    m.Autorun = r.flag(kMain, "Autorun", dm.Autorun);
    m.ComPort = r.number(kMain, "ComPort", dm.ComPort, ranges::ComPort);
    m.Url = r.text(kMain, "Url", dm.Url);
    m.InternetConnect = r.flag(kMain, "InternetConnect", dm.InternetConnect);
    m.ConnectionName = r.text(kMain, "ConnectionName", dm.ConnectionName);
    m.DialTimeOut = r.number(kMain, "DialTimeOut", dm.DialTimeOut, ranges::DialTimeOut);
    m.TimeOut = r.number(kMain, "TimeOut", dm.TimeOut, ranges::TimeOut);
    m.ParsingSearch = r.text(kMain, "ParsingSearch", dm.ParsingSearch);
    m.ParseTableEnd = r.number(kMain, "ParseTableEnd", dm.ParseTableEnd, ranges::ParseTableEnd);
    m.DialWait = r.number(kMain, "DialWait", dm.DialWait, ranges::DialWait);
    m.BusyWait = r.number(kMain, "BusyWait", dm.BusyWait, ranges::BusyWait);
    m.ComDevice = r.text(kMain, "ComDevice", dm.ComDevice);

    auto& x = s.misc;
    const auto& dx = defaults.misc;
    x.SaveNativeInfo = r.flag(kMisc, "SaveNativeInfo", dx.SaveNativeInfo);
    x.SaveFax = r.flag(kMisc, "SaveFax", dx.SaveFax);
    x.PrintFax = r.flag(kMisc, "PrintFax", dx.PrintFax);
    x.SaveCallList = r.flag(kMisc, "SaveCallList", dx.SaveCallList);
    x.PrintCallList = r.flag(kMisc, "PrintCallList", dx.PrintCallList);
    x.Phones = r.text(kMisc, "Phones", dx.Phones);
    x.Deviate = r.flag(kMisc, "Deviate", dx.Deviate);
    x.Copyright = r.text(kMisc, "Copyright", dx.Copyright);
    x.StationID = r.text(kMisc, "StationID", dx.StationID);
    x.CallListStoreDays = r.number(kMisc, "CallListStoreDays", dx.CallListStoreDays, ranges::CallListStoreDays);
    x.ModemSoundOff = r.flag(kMisc, "ModemSoundOff", dx.ModemSoundOff);
    x.KillOldFiles = r.flag(kMisc, "KillOldFiles", dx.KillOldFiles);
    x.KillOlderDays = r.number(kMisc, "KillOlderDays", dx.KillOlderDays, ranges::KillOlderDays);
    x.InfoLines = r.numberedLines(kMisc, "InfoLinesCount", "InfoLines", log);
    x.CurrInfoLine = r.number(kMisc, "CurrInfoLine", dx.CurrInfoLine, ranges::currInfoLine(x.InfoLines.size()));
    x.Ecm = r.flag(kMisc, "Ecm", dx.Ecm);
    x.HeaderLine = r.text(kMisc, "HeaderLine", dx.HeaderLine);

    auto& mr = s.mailRobot;
    const auto& dmr = defaults.mailRobot;
    mr.Active = r.flag(kMailRobot, "Active", dmr.Active);
    mr.email = r.text(kMailRobot, "email", dmr.email);
    mr.pop3 = r.text(kMailRobot, "pop3", dmr.pop3);
    mr.smtp = r.text(kMailRobot, "smtp", dmr.smtp);
    mr.pwd = openedPassword(r.text(kMailRobot, "pwd", dmr.pwd), vault_, kMailPasswordLabel, log);
    mr.Address = r.numberedLines(kMailRobot, "AdrCount", "Address", log);
    mr.AcceptCommands = r.flag(kMailRobot, "AcceptCommands", dmr.AcceptCommands);
    mr.SendULBefore = r.flag(kMailRobot, "SendULBefore", dmr.SendULBefore);
    mr.SendReport = r.flag(kMailRobot, "SendReport", dmr.SendReport);
    mr.SendULAfter = r.flag(kMailRobot, "SendULAfter", dmr.SendULAfter);
    mr.SendFax = r.flag(kMailRobot, "SendFax", dmr.SendFax);
    mr.SendNativeInfo = r.flag(kMailRobot, "SendNativeInfo", dmr.SendNativeInfo);
    mr.SendCallList = r.flag(kMailRobot, "SendCallList", dmr.SendCallList);
    mr.Pop3Port = r.number(kMailRobot, "Pop3Port", dmr.Pop3Port, ranges::MailPort);
    mr.SmtpPort = r.number(kMailRobot, "SmtpPort", dmr.SmtpPort, ranges::MailPort);
    mr.Pop3Tls = r.number(kMailRobot, "Pop3Tls", dmr.Pop3Tls, ranges::MailTls);
    mr.SmtpTls = r.number(kMailRobot, "SmtpTls", dmr.SmtpTls, ranges::MailTls);
    mr.SmtpAuth = r.flag(kMailRobot, "SmtpAuth", dmr.SmtpAuth);

    auto& c = s.currency;
    c.Url = r.text(kCurrency, "Url", currencyBefore.Url);
    c.ParsingSearch = r.text(kCurrency, "ParsingSearch", currencyBefore.ParsingSearch);
    c.ParseTableEnd = r.number(kCurrency, "ParseTableEnd", currencyBefore.ParseTableEnd, ranges::CurrencyParseTableEnd);

    auto& sip = s.sip;
    const auto& dsip = defaults.sip;
    sip.User = r.text(kSip, "User", dsip.User);
    sip.DisplayName = r.text(kSip, "DisplayName", dsip.DisplayName);
    sip.Password = openedPassword(r.text(kSip, "Password", dsip.Password), vault_, kSipPasswordLabel, log);
    sip.LocalPort = r.number(kSip, "LocalPort", dsip.LocalPort, ranges::SipLocalPort);
    sip.MediaPorts = r.text(kSip, "MediaPorts", dsip.MediaPorts);
    s.lines.Line = linesToSave(r.numberedLines(kLines, "Count", "Line", log));
}

void SettingsFile::save(const Settings& s, LogSink& log) const
{
    // Merged into the file as it is now, so that nothing else in it is lost.
    IniDocument doc;
    doc.loadFile(path_);
    Writer w(doc);

    const auto& m = s.main;
    w.flag(kMain, "Autorun", m.Autorun);
    w.number(kMain, "ComPort", m.ComPort);
    w.text(kMain, "Url", m.Url);
    w.flag(kMain, "InternetConnect", m.InternetConnect);
    w.text(kMain, "ConnectionName", m.ConnectionName);
    w.number(kMain, "DialTimeOut", m.DialTimeOut);
    w.number(kMain, "TimeOut", m.TimeOut);
    w.text(kMain, "ParsingSearch", m.ParsingSearch);
    w.number(kMain, "ParseTableEnd", m.ParseTableEnd);
    w.number(kMain, "DialWait", m.DialWait);
    w.number(kMain, "BusyWait", m.BusyWait);
    w.text(kMain, "ComDevice", m.ComDevice);

    const auto& x = s.misc;
    w.flag(kMisc, "SaveNativeInfo", x.SaveNativeInfo);
    w.flag(kMisc, "SaveFax", x.SaveFax);
    w.flag(kMisc, "PrintFax", x.PrintFax);
    w.flag(kMisc, "SaveCallList", x.SaveCallList);
    w.flag(kMisc, "PrintCallList", x.PrintCallList);
    w.text(kMisc, "Phones", x.Phones);
    w.flag(kMisc, "Deviate", x.Deviate);
    w.text(kMisc, "Copyright", x.Copyright);
    w.text(kMisc, "StationID", x.StationID);
    w.number(kMisc, "CallListStoreDays", x.CallListStoreDays);
    w.flag(kMisc, "ModemSoundOff", x.ModemSoundOff);
    w.flag(kMisc, "KillOldFiles", x.KillOldFiles);
    w.number(kMisc, "KillOlderDays", x.KillOlderDays);
    w.numberedLines(kMisc, "InfoLinesCount", "InfoLines", infoLinesToSave(x.InfoLines));
    w.number(kMisc, "CurrInfoLine", x.CurrInfoLine);
    w.flag(kMisc, "Ecm", x.Ecm);
    w.text(kMisc, "HeaderLine", x.HeaderLine);

    const auto& mr = s.mailRobot;
    w.flag(kMailRobot, "Active", mr.Active);
    w.text(kMailRobot, "email", mr.email);
    w.text(kMailRobot, "pop3", mr.pop3);
    w.text(kMailRobot, "smtp", mr.smtp);
    savePassword(doc, w, kMailRobot, "pwd", mr.pwd, vault_, kMailPasswordLabel, log);
    w.numberedLines(kMailRobot, "AdrCount", "Address", mr.Address);
    w.flag(kMailRobot, "AcceptCommands", mr.AcceptCommands);
    w.flag(kMailRobot, "SendULBefore", mr.SendULBefore);
    w.flag(kMailRobot, "SendReport", mr.SendReport);
    w.flag(kMailRobot, "SendULAfter", mr.SendULAfter);
    w.flag(kMailRobot, "SendFax", mr.SendFax);
    w.flag(kMailRobot, "SendNativeInfo", mr.SendNativeInfo);
    w.flag(kMailRobot, "SendCallList", mr.SendCallList);
    w.number(kMailRobot, "Pop3Port", mr.Pop3Port);
    w.number(kMailRobot, "SmtpPort", mr.SmtpPort);
    w.number(kMailRobot, "Pop3Tls", mr.Pop3Tls);
    w.number(kMailRobot, "SmtpTls", mr.SmtpTls);
    w.flag(kMailRobot, "SmtpAuth", mr.SmtpAuth);

    const auto& c = s.currency;
    w.text(kCurrency, "Url", c.Url);
    w.text(kCurrency, "ParsingSearch", c.ParsingSearch);
    w.number(kCurrency, "ParseTableEnd", c.ParseTableEnd);

    const auto& sip = s.sip;
    w.text(kSip, "User", sip.User);
    w.text(kSip, "DisplayName", sip.DisplayName);
    savePassword(doc, w, kSip, "Password", sip.Password, vault_, kSipPasswordLabel, log);
    w.number(kSip, "LocalPort", sip.LocalPort);
    w.text(kSip, "MediaPorts", sip.MediaPorts);
    w.numberedLines(kLines, "Count", "Line", linesToSave(s.lines.Line));

    doc.saveFile(path_);
}

} // namespace nimbra::program
