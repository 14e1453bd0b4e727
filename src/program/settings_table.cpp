#include "settings_table.h"

namespace nimbra::program {

namespace {

using Main = Settings::Main;
using Misc = Settings::Misc;
using MailRobot = Settings::MailRobot;
using Currency = Settings::Currency;
using Sip = Settings::Sip;
using Lines = Settings::Lines;

// The rows of one section: each names its key, the field of the section's
// group of Settings, and what the kind needs.
template <class Group>
class Section {
public:
    // With Defaults::Current every key's default is what its field holds when
    // the file is read.
    enum class Defaults { Fixed, Current };

    Section(const char* name, Group Settings::*group, Defaults defaults = Defaults::Fixed)
        : name_(name), group_(group), defaults_(defaults)
    {
    }

    SettingKey flag(const char* key, bool Group::*field, bool byDefault) const
    {
        return row(key, SettingKind::Flag, field, byDefault);
    }
    SettingKey number(const char* key, int Group::*field, int byDefault, IntRange range = {}) const
    {
        SettingKey k = row(key, SettingKind::Number, field, byDefault);
        k.range = range;
        return k;
    }
    // A number whose range follows other fields, read before it.
    SettingKey number(const char* key, int Group::*field, int byDefault, IntRange (*range)(const Settings&)) const
    {
        SettingKey k = row(key, SettingKind::Number, field, byDefault);
        k.followingRange = range;
        return k;
    }
    SettingKey text(const char* key, std::string Group::*field, const char* byDefault = "") const
    {
        return row(key, SettingKind::Text, field, std::string(byDefault));
    }
    // A password, empty by default; `label` names it in the log.
    SettingKey password(const char* key, std::string Group::*field, const char* label) const
    {
        SettingKey k = row(key, SettingKind::Password, field, std::string());
        k.label = label;
        return k;
    }
    // A list, empty by default: "countKey" and then "key1", "key2", ...
    SettingKey lines(const char* countKey, const char* key, std::vector<std::string> Group::*field,
                     LinesRule rule) const
    {
        SettingKey k = row(key, SettingKind::Lines, field, std::string());
        k.countKey = countKey;
        k.linesRule = rule;
        return k;
    }

private:
    template <class T>
    SettingKey row(const char* key, SettingKind kind, T Group::*field, SettingKey::Default byDefault) const
    {
        SettingKey k;
        k.section = name_;
        k.key = key;
        k.kind = kind;
        k.field = [group = group_, field](Settings& s) -> SettingKey::FieldRef { return &((s.*group).*field); };
        k.byDefault = std::move(byDefault);
        k.defaultsToCurrent = defaults_ == Defaults::Current;
        return k;
    }

    const char* name_;
    Group Settings::*group_;
    Defaults defaults_;
};

// "Следующая информационная линия: " accepts 1 .. number of lines + 1.
IntRange nextInfoLineRange(const Settings& s)
{
    return {1, static_cast<int>(s.misc.InfoLines.size()) + 1};
}

std::vector<SettingKey> makeTable()
{
    const Section main{"main", &Settings::main};
    const Section misc{"misc", &Settings::misc};
    const Section mail{"MailRobot", &Settings::mailRobot};
    const Section currency{"Currency", &Settings::currency, Section<Currency>::Defaults::Current};
    const Section sip{"SIP", &Settings::sip};
    const Section lines{"Lines", &Settings::lines};
    return {
        main.flag("Autorun", &Main::Autorun, false),
        main.number("ComPort", &Main::ComPort, 1, {1, 16}),
        main.text("Url", &Main::Url, "https://www.gismeteo.ru/towns/26781.htm"),
        main.flag("InternetConnect", &Main::InternetConnect, false),
        main.text("ConnectionName", &Main::ConnectionName, "Internet"),
        main.number("DialTimeOut", &Main::DialTimeOut, 90, {5, 600}),
        main.number("TimeOut", &Main::TimeOut, 10, {3, 600}),
        main.text("ParsingSearch", &Main::ParsingSearch, "<td><h1>Погода в "),
        main.number("ParseTableEnd", &Main::ParseTableEnd, 3, {1, 16}),
        main.number("DialWait", &Main::DialWait, 120, {1, 600}),
        main.number("BusyWait", &Main::BusyWait, 10, {5, 600}),
        main.text("ComDevice", &Main::ComDevice),

        misc.flag("SaveNativeInfo", &Misc::SaveNativeInfo, false),
        misc.flag("SaveFax", &Misc::SaveFax, false),
        misc.flag("PrintFax", &Misc::PrintFax, false),
        misc.flag("SaveCallList", &Misc::SaveCallList, false),
        misc.flag("PrintCallList", &Misc::PrintCallList, false),
        misc.text("Phones", &Misc::Phones),
        misc.flag("Deviate", &Misc::Deviate, false),
        misc.text("Copyright", &Misc::Copyright),
        misc.text("StationID", &Misc::StationID, "VELMAR"),
        misc.number("CallListStoreDays", &Misc::CallListStoreDays, 30), // no bounds: 0 keeps for ever
        misc.flag("ModemSoundOff", &Misc::ModemSoundOff, false),
        misc.flag("KillOldFiles", &Misc::KillOldFiles, false),
        misc.number("KillOlderDays", &Misc::KillOlderDays, 30),
        misc.lines("InfoLinesCount", "InfoLines", &Misc::InfoLines, LinesRule::NoTrailingEmpty),
        misc.number("CurrInfoLine", &Misc::CurrInfoLine, 1, nextInfoLineRange),
        misc.flag("Ecm", &Misc::Ecm, true),
        misc.text("HeaderLine", &Misc::HeaderLine),

        mail.flag("Active", &MailRobot::Active, false),
        mail.text("email", &MailRobot::email),
        mail.text("pop3", &MailRobot::pop3),
        mail.text("smtp", &MailRobot::smtp),
        mail.password("pwd", &MailRobot::pwd, "Пароль почты (pwd)"),
        mail.lines("AdrCount", "Address", &MailRobot::Address, LinesRule::Every),
        mail.flag("AcceptCommands", &MailRobot::AcceptCommands, true),
        mail.flag("SendULBefore", &MailRobot::SendULBefore, false),
        mail.flag("SendReport", &MailRobot::SendReport, false),
        mail.flag("SendULAfter", &MailRobot::SendULAfter, true),
        mail.flag("SendFax", &MailRobot::SendFax, true),
        mail.flag("SendNativeInfo", &MailRobot::SendNativeInfo, false),
        mail.flag("SendCallList", &MailRobot::SendCallList, true),
        mail.number("Pop3Port", &MailRobot::Pop3Port, 110, {1, 65535}),
        mail.number("SmtpPort", &MailRobot::SmtpPort, 25, {1, 65535}),
        mail.number("Pop3Tls", &MailRobot::Pop3Tls, 0, {0, 2}),
        mail.number("SmtpTls", &MailRobot::SmtpTls, 0, {0, 2}),
        mail.flag("SmtpAuth", &MailRobot::SmtpAuth, false),

        currency.text("Url", &Currency::Url, "https://www.cbr.ru/currency_base/D_print.aspx?date_req=01/01/2029"),
        currency.text("ParsingSearch", &Currency::ParsingSearch, "Центральный банк Российской Федерации установил с"),
        currency.number("ParseTableEnd", &Currency::ParseTableEnd, 4, {1, 16}),

        sip.text("User", &Sip::User),
        sip.text("DisplayName", &Sip::DisplayName),
        sip.password("Password", &Sip::Password, "Пароль SIP (Password)"),
        sip.number("LocalPort", &Sip::LocalPort, 5060, {0, 65535}), // 0: any free port
        sip.text("MediaPorts", &Sip::MediaPorts, "40000-40999"),

        lines.lines("Count", "Line", &Lines::Line, LinesRule::Trimmed),
    };
}

} // namespace

int IntRange::clamp(int value) const
{
    if (!bounded())
        return value;
    return value < min ? min : value > max ? max : value;
}

void SettingKey::setDefault(Settings& s) const
{
    std::visit([&](auto* field) {
        using Field = std::remove_pointer_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::vector<std::string>>)
            field->clear();
        else
            *field = std::get<Field>(byDefault);
    }, this->field(s));
}

const std::vector<SettingKey>& settingKeys()
{
    static const std::vector<SettingKey> table = makeTable();
    return table;
}

Settings::Settings()
{
    for (const SettingKey& key : settingKeys())
        key.setDefault(*this);
}

} // namespace nimbra::program
