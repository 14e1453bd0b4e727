// Nimbra.ini read and written as real Windows-1251 files.
#include "common/cp1251.h"
#include "common/log_sink.h"
#include "program/settings_file.h"
#include "program/settings_table.h"
#include "program/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

namespace nimbra::program {
namespace {

using testing::readBytes;
using testing::TempHome;
using testing::writeBytes;

// The file as a Windows program writes it: CP1251 bytes, CR LF.
std::string windowsIni(const std::string& utf8)
{
    std::string text;
    for (char c : utf8) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return utf8ToCp1251(text);
}

struct Fixture {
    TempHome home;
    std::filesystem::path ini = home / "Nimbra.ini";
    std::filesystem::path key = home / "config" / "nimbra" / "secret.key";
    MemoryLog log;

    SettingsFile file() const { return SettingsFile(ini, PasswordVault(key)); }
    Settings load()
    {
        Settings s;
        file().load(s, log);
        return s;
    }
    void save(const Settings& s) { file().save(s, log); }
    std::string text() const { return cp1251ToUtf8(readBytes(ini)); }
};

struct LoadCase {
    const char* name;
    const char* ini; // UTF-8 here, CP1251 with CR LF on disk; nullptr: no file at all
    std::function<void(const Settings&)> check;
};

TEST(SettingsFile, LoadsEveryKindOfValueAsTheControlsWouldHoldIt)
{
    const LoadCase cases[] = {
        {"no file: the defaults", nullptr,
         [](const Settings& s) {
             EXPECT_EQ(s.main.ConnectionName, "Internet");
             EXPECT_EQ(s.main.TimeOut, 10);
             EXPECT_EQ(s.main.DialWait, 120);
             EXPECT_EQ(s.main.BusyWait, 10);
             EXPECT_EQ(s.main.DialTimeOut, 90);
             EXPECT_EQ(s.main.ComPort, 1);
             EXPECT_EQ(s.main.ParsingSearch, "<td><h1>Погода в ");
             EXPECT_TRUE(s.main.Url.ends_with("/towns/26781.htm"));
             EXPECT_EQ(s.misc.StationID, "VELMAR");
             EXPECT_FALSE(s.mailRobot.Active);
             EXPECT_TRUE(s.mailRobot.Address.empty());
             EXPECT_TRUE(s.mailRobot.AcceptCommands && s.mailRobot.SendULAfter && s.mailRobot.SendFax
                         && s.mailRobot.SendCallList);
             EXPECT_FALSE(s.main.Autorun || s.main.InternetConnect || s.misc.SaveNativeInfo || s.misc.SaveFax
                          || s.misc.PrintFax || s.misc.SaveCallList || s.misc.PrintCallList || s.misc.Deviate
                          || s.misc.ModemSoundOff || s.misc.KillOldFiles || s.mailRobot.SendULBefore
                          || s.mailRobot.SendReport || s.mailRobot.SendNativeInfo);
             EXPECT_EQ(s.currency.ParseTableEnd, 4);
             EXPECT_TRUE(s.currency.Url.find("/currency_base/D_print.aspx?date_req=01/01/2029") != std::string::npos);
         }},
        {"values outside the spin boxes are clamped",
         "[main]\nTimeOut=1\nBusyWait=1\nComPort=20\nDialWait=601\nParseTableEnd=0\nDialTimeOut=1\n"
         "[Currency]\nParseTableEnd=17\n",
         [](const Settings& s) {
             EXPECT_EQ(s.main.TimeOut, 3);
             EXPECT_EQ(s.main.DialTimeOut, 5);
             EXPECT_EQ(s.main.BusyWait, 5);
             EXPECT_EQ(s.main.ComPort, 16);
             EXPECT_EQ(s.main.DialWait, 600);
             EXPECT_EQ(s.main.ParseTableEnd, 1);
             EXPECT_EQ(s.currency.ParseTableEnd, 16);
         }},
        {"boxes without bounds take any number", "[misc]\nCallListStoreDays=0\nKillOlderDays=1000\n",
         [](const Settings& s) {
             EXPECT_EQ(s.misc.CallListStoreDays, 0);
             EXPECT_EQ(s.misc.KillOlderDays, 1000);
         }},
        {"numbers that are not numbers take the default",
         "[main]\nTimeOut=abc\nComPort=\nDialWait=99999999999\nBusyWait=12x\nAutorun=yes\nParseTableEnd= 7 \n",
         [](const Settings& s) {
             EXPECT_EQ(s.main.TimeOut, 10);
             EXPECT_EQ(s.main.ComPort, 1);
             EXPECT_EQ(s.main.DialWait, 120);
             EXPECT_EQ(s.main.BusyWait, 10);
             EXPECT_FALSE(s.main.Autorun);
             EXPECT_EQ(s.main.ParseTableEnd, 7);
         }},
        {"a flag is on when non-zero", "[main]\nAutorun=2\nInternetConnect=-1\n[MailRobot]\nSendFax=0\n",
         [](const Settings& s) {
             EXPECT_TRUE(s.main.Autorun);
             EXPECT_TRUE(s.main.InternetConnect);
             EXPECT_FALSE(s.mailRobot.SendFax);
         }},
        {"missing numbered lines are empty; the next-line box follows the count",
         "[misc]\nInfoLinesCount=3\nInfoLines1=Первая\nInfoLines3=Третья\nInfoLines4=лишняя\nCurrInfoLine=9\n",
         [](const Settings& s) {
             EXPECT_EQ(s.misc.InfoLines, (std::vector<std::string>{"Первая", "", "Третья"}));
             EXPECT_EQ(s.misc.CurrInfoLine, 4);
         }},
        {"recipients keep their empty lines and ignore keys above the count",
         "[MailRobot]\nAdrCount=3\nAddress1=a@b.ru\nAddress2=\nAddress3=c@d.ru\nAddress4=old@x.ru\n",
         [](const Settings& s) {
             EXPECT_EQ(s.mailRobot.Address, (std::vector<std::string>{"a@b.ru", "", "c@d.ru"}));
         }},
        {"Windows-1251 text, key names in any case, quoted values",
         "[MAIN]\nconnectionname=Моё соединение\nParsingSearch=\"<td><h1>Погода в \"\n[misc]\n"
         "Phones=тел. (495) 123-45-67\nCopyright=\"\"(c) Кто-то\"\"\n",
         [](const Settings& s) {
             EXPECT_EQ(s.main.ConnectionName, "Моё соединение");
             EXPECT_EQ(s.main.ParsingSearch, "<td><h1>Погода в ");
             EXPECT_EQ(s.misc.Phones, "тел. (495) 123-45-67");
             EXPECT_EQ(s.misc.Copyright, "\"(c) Кто-то\"");
         }},
        {"error correction on and no header line by default", nullptr,
         [](const Settings& s) {
             EXPECT_TRUE(s.misc.Ecm);
             EXPECT_EQ(s.misc.HeaderLine, "");
         }},
        {"error correction off and a header line", "[misc]\nEcm=0\nHeaderLine=Прогноз погоды\n",
         [](const Settings& s) {
             EXPECT_FALSE(s.misc.Ecm);
             EXPECT_EQ(s.misc.HeaderLine, "Прогноз погоды");
         }},
        {"a password in the clear is taken as it is", "[MailRobot]\npwd=Plain Пароль\n",
         [](const Settings& s) { EXPECT_EQ(s.mailRobot.pwd, "Plain Пароль"); }},
        {"SIP: port 5060 and media ports 40000-40999 by default, no user", nullptr,
         [](const Settings& s) {
             EXPECT_EQ(s.sip.LocalPort, 5060);
             EXPECT_EQ(s.sip.MediaPorts, "40000-40999");
             EXPECT_EQ(s.sip.User, "");
             EXPECT_EQ(s.sip.Password, "");
         }},
        {"SIP: values as written, the local port clamped",
         "[SIP]\nUser=fax\nDisplayName=Метео факс\nPassword=plain\nLocalPort=70000\nMediaPorts=20000-20099\n",
         [](const Settings& s) {
             EXPECT_EQ(s.sip.User, "fax");
             EXPECT_EQ(s.sip.DisplayName, "Метео факс");
             EXPECT_EQ(s.sip.Password, "plain");
             EXPECT_EQ(s.sip.LocalPort, 65535);
             EXPECT_EQ(s.sip.MediaPorts, "20000-20099");
         }},
        {"SIP: local port 0 means any free port", "[SIP]\nLocalPort=0\n",
         [](const Settings& s) { EXPECT_EQ(s.sip.LocalPort, 0); }},
        {"mail ports and TLS: plain POP3 on 110 and SMTP on 25 by default", nullptr,
         [](const Settings& s) {
             EXPECT_EQ(s.mailRobot.Pop3Port, 110);
             EXPECT_EQ(s.mailRobot.SmtpPort, 25);
             EXPECT_EQ(s.mailRobot.Pop3Tls, 0);
             EXPECT_EQ(s.mailRobot.SmtpTls, 0);
             EXPECT_FALSE(s.mailRobot.SmtpAuth);
         }},
        {"no fax lines: the one line of the modem port", nullptr,
         [](const Settings& s) { EXPECT_TRUE(s.lines.Line.empty()); }},
        {"fax lines: trimmed, empty ones and those above the count left out",
         "[Lines]\nCount=4\nLine1=/dev/ttyACM0\nLine2= /dev/ttyACM1 \nLine3=\nLine4=/dev/serial/by-id/usb-Модем\n"
         "Line5=/dev/ttyACM9\n",
         [](const Settings& s) {
             EXPECT_EQ(s.lines.Line,
                       (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1", "/dev/serial/by-id/usb-Модем"}));
         }},
        {"mail ports and TLS modes are clamped", "[MailRobot]\nPop3Port=70000\nSmtpPort=0\nPop3Tls=-1\nSmtpTls=3\n",
         [](const Settings& s) {
             EXPECT_EQ(s.mailRobot.Pop3Port, 65535);
             EXPECT_EQ(s.mailRobot.SmtpPort, 1);
             EXPECT_EQ(s.mailRobot.Pop3Tls, 0);
             EXPECT_EQ(s.mailRobot.SmtpTls, 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.ini)
            writeBytes(f.ini, windowsIni(c.ini));
        c.check(f.load());
        EXPECT_TRUE(f.log.lines().empty());
    }
}

TEST(SettingsFile, ADamagedLineCountIsReadUpToALimit)
{
    Fixture f;
    writeBytes(f.ini, windowsIni("[misc]\nInfoLinesCount=2000000000\nInfoLines2=вторая\n[MailRobot]\nAdrCount=-4\n"));
    const Settings s = f.load();
    EXPECT_EQ(s.misc.InfoLines.size(), 10000u);
    EXPECT_EQ(s.misc.InfoLines[1], "вторая");
    EXPECT_TRUE(s.mailRobot.Address.empty());
    ASSERT_EQ(f.log.lines().size(), 1u);
    EXPECT_NE(f.log.lines()[0].find("InfoLinesCount=2000000000"), std::string::npos);
}

TEST(SettingsFile, CurrencyDefaultsAreWhatTheControlsHeldBeforeLoading)
{
    Fixture f;
    writeBytes(f.ini, windowsIni("[Currency]\nParseTableEnd=5\n"));
    Settings s;
    s.currency.Url = "http://example.test/rates";
    s.currency.ParsingSearch = "установил";
    f.file().load(s, f.log);
    EXPECT_EQ(s.currency.Url, "http://example.test/rates");
    EXPECT_EQ(s.currency.ParsingSearch, "установил");
    EXPECT_EQ(s.currency.ParseTableEnd, 5);
}

TEST(SettingsFile, SaveKeepsWhatItDoesNotKnowAndWritesWindowsText)
{
    Fixture f;
    const std::string original = "; Настройки Nimbra\n"
                                 "[main]\n"
                                 "TimeOut=20\n"
                                 "; комментарий к ключу\n"
                                 "Proxy=http://прокси:3128\n"
                                 "\n"
                                 "[misc]\n"
                                 "InfoLinesCount=5\n"
                                 "InfoLines1=один\nInfoLines2=два\nInfoLines3=три\nInfoLines4=четыре\nInfoLines5=пять\n"
                                 "[Чужая секция]\n"
                                 "ключ=значение\n"
                                 "Заголовок=\"в кавычках\"\n"
                                 "[Опечатка\n"
                                 "x=1\n"
                                 "; последний комментарий\n";
    writeBytes(f.ini, windowsIni(original));

    Settings s = f.load();
    s.main.ConnectionName = "Провайдер";
    s.misc.InfoLines = {"один", "два"};
    s.misc.Copyright = "\"в кавычках\"";
    s.mailRobot.Address = {"a@b.ru", "", "c@d.ru"};
    s.mailRobot.SmtpPort = 587;
    s.mailRobot.SmtpTls = 1;
    s.misc.HeaderLine = "Прогноз погоды";
    s.lines.Line = {"/dev/ttyACM0", "", " /dev/ttyACM1"};
    f.save(s);

    const std::string bytes = readBytes(f.ini);
    // CR LF everywhere, no blanks around the sign, Windows-1251 on disk.
    EXPECT_EQ(bytes.find("\r\n\r\n\r\n"), std::string::npos);
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
        ASSERT_EQ(bytes[i - 1], '\r') << "bare LF at byte " << i;
    EXPECT_EQ(bytes.find(" = "), std::string::npos);
    EXPECT_FALSE(isValidUtf8(bytes)); // Cyrillic text is there, and it is not UTF-8
    EXPECT_NE(bytes.find(utf8ToCp1251("ConnectionName=Провайдер\r\n")), std::string::npos);

    const std::string text = f.text();
    for (const char* kept : {"; Настройки Nimbra\r\n", "; комментарий к ключу\r\nProxy=http://прокси:3128\r\n",
                             "[Чужая секция]\r\nключ=значение\r\nЗаголовок=\"в кавычках\"\r\n",
                             "[Опечатка]\r\nx=1\r\n", "; последний комментарий\r\n",
                             "InfoLinesCount=2\r\n", "InfoLines3=три\r\nInfoLines4=четыре\r\nInfoLines5=пять\r\n",
                             "AdrCount=3\r\nAddress1=a@b.ru\r\nAddress2=\r\nAddress3=c@d.ru\r\n",
                             "ParsingSearch=\"<td><h1>Погода в \"\r\n",
                             "SendCallList=1\r\nPop3Port=110\r\nSmtpPort=587\r\nPop3Tls=0\r\nSmtpTls=1\r\nSmtpAuth=0\r\n",
                             "Ecm=1\r\nHeaderLine=Прогноз погоды\r\n",
                             "[Lines]\r\nCount=2\r\nLine1=/dev/ttyACM0\r\nLine2=/dev/ttyACM1\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // New keys go in the fixed order after what the file held.
    EXPECT_LT(text.find("TimeOut=20"), text.find("Autorun=0"));
    EXPECT_LT(text.find("BusyWait=10"), text.find("ComDevice="));

    // What was saved reads back the same, and a second save changes no byte.
    const Settings again = f.load();
    EXPECT_EQ(again.misc.InfoLines, (std::vector<std::string>{"один", "два"}));
    EXPECT_EQ(again.misc.Copyright, "\"в кавычках\"");
    EXPECT_EQ(again.main.ParsingSearch, "<td><h1>Погода в ");
    EXPECT_EQ(again.mailRobot.Address, s.mailRobot.Address);
    EXPECT_EQ(again.mailRobot.SmtpPort, 587);
    EXPECT_EQ(again.mailRobot.SmtpTls, 1);
    EXPECT_EQ(again.misc.HeaderLine, "Прогноз погоды");
    EXPECT_EQ(again.lines.Line, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
    f.save(again);
    EXPECT_EQ(readBytes(f.ini), bytes);
}

// Every field away from its default, as the fixture every_key.ini holds it.
Settings everyKeySet()
{
    Settings s;
    s.main = {true, 3, "http://погода.test/towns/1.htm", true, "Провайдер", 45, 20, "<h1>Погода ", 5, 60, 30,
              "/dev/ttyACM0"};
    Settings::Misc& x = s.misc;
    x.SaveNativeInfo = x.SaveFax = x.PrintFax = x.SaveCallList = x.PrintCallList = true;
    x.Phones = "Тел. (495) 123-45-67";
    x.Deviate = true;
    x.Copyright = "© Метео";
    x.StationID = "ПОГОДА";
    x.CallListStoreDays = 0;
    x.ModemSoundOff = x.KillOldFiles = true;
    x.KillOlderDays = 7;
    x.InfoLines = {"Первая", "", "Третья", "", ""};
    x.CurrInfoLine = 2;
    x.Ecm = false;
    x.HeaderLine = "Прогноз";
    Settings::MailRobot& m = s.mailRobot;
    m.Active = true;
    m.email = "robot@meteo.test";
    m.pop3 = "pop.meteo.test";
    m.smtp = "smtp.meteo.test";
    m.Address = {"a@b.ru", "", "c@d.ru"};
    m.AcceptCommands = m.SendULAfter = m.SendFax = m.SendCallList = false;
    m.SendULBefore = m.SendReport = m.SendNativeInfo = m.SmtpAuth = true;
    m.Pop3Port = 995;
    m.SmtpPort = 587;
    m.Pop3Tls = 2;
    m.SmtpTls = 1;
    s.currency = {"http://банк.test/rates", "установил с", 6};
    s.sip.User = "fax";
    s.sip.DisplayName = "Метео факс";
    s.sip.LocalPort = 0;
    s.sip.MediaPorts = "20000-20099";
    s.lines.Line = {" /dev/ttyACM0 ", "", "sip:gw.test:5062"};
    return s;
}

// The files in tests/fixtures/settings were written by the program before its
// keys became one table; a new file stays the same to the byte.
TEST(SettingsFile, ANewFileIsTheSameByteForByte)
{
    const struct {
        const char* fixture;
        Settings settings;
    } cases[] = {
        {"defaults.ini", Settings()},
        {"every_key.ini", everyKeySet()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string expected = readBytes(std::filesystem::path(NIMBRA_FIXTURES) / "settings" / c.fixture);
        ASSERT_FALSE(expected.empty());
        Fixture f;
        f.save(c.settings);
        EXPECT_EQ(readBytes(f.ini), expected);
        // Read back and written again, nothing moves.
        f.save(f.load());
        EXPECT_EQ(readBytes(f.ini), expected);
        EXPECT_TRUE(f.log.lines().empty());
    }
}

TEST(SettingsTable, NamesEveryKeyOnceAsTheFileSpellsIt)
{
    std::set<std::string> seen;
    for (const SettingKey& key : settingKeys()) {
        for (const std::string& name : {key.key, key.countKey}) {
            if (name.empty())
                continue;
            // Windows reads keys without regard to case: two spellings are one key.
            std::string folded = key.section + "/" + name;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_TRUE(seen.insert(folded).second) << key.section << "/" << name << " twice";
            EXPECT_EQ(name.find_first_of(" =[]\r\n"), std::string::npos) << name;
        }
        EXPECT_EQ(key.kind == SettingKind::Lines, !key.countKey.empty()) << key.name();
        EXPECT_EQ(key.kind == SettingKind::Password, !key.label.empty()) << key.name();
    }
}

TEST(SettingsFile, InformationLinesLoseTheirTrailingEmptyLines)
{
    struct Case {
        std::vector<std::string> lines;
        const char* expected;
    };
    const Case cases[] = {
        {{"a", "", "c", "", ""}, "InfoLinesCount=3\r\nInfoLines1=a\r\nInfoLines2=\r\nInfoLines3=c\r\nCurrInfoLine="},
        {{"", "", ""}, "InfoLinesCount=0\r\nCurrInfoLine="},
        {{}, "InfoLinesCount=0\r\nCurrInfoLine="},
    };
    for (const auto& c : cases) {
        Fixture f;
        Settings s;
        s.misc.InfoLines = c.lines;
        f.save(s);
        EXPECT_NE(f.text().find(c.expected), std::string::npos) << f.text();
    }
}

TEST(SettingsFile, APasswordIsNeverStoredInTheClearAndSurvivesARestart)
{
    Fixture f;
    const std::string password = "Секрет-123";
    Settings s;
    s.mailRobot.pwd = password;
    f.save(s);

    const std::string bytes = readBytes(f.ini);
    EXPECT_EQ(bytes.find(utf8ToCp1251(password)), std::string::npos);
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_NE(f.text().find("pwd=secretbox:"), std::string::npos);

    // The key is the user's alone.
    const auto keyPerms = std::filesystem::status(f.key).permissions();
    EXPECT_EQ(keyPerms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(f.key), 32u);

    // A new program run (new objects, same files) reads it back.
    EXPECT_EQ(f.load().mailRobot.pwd, password);
    for (const auto& line : f.log.lines())
        EXPECT_EQ(line.find(password), std::string::npos);
}

TEST(SettingsFile, TheSipPasswordIsSealedLikeTheMailPassword)
{
    Fixture f;
    Settings s;
    s.sip.Password = "sip-Секрет";
    s.mailRobot.pwd = "mail-secret";
    f.save(s);
    EXPECT_EQ(readBytes(f.ini).find(utf8ToCp1251(s.sip.Password)), std::string::npos);
    EXPECT_NE(f.text().find("[SIP]"), std::string::npos);
    EXPECT_NE(f.text().find("Password=secretbox:"), std::string::npos);
    const Settings loaded = f.load();
    EXPECT_EQ(loaded.sip.Password, "sip-Секрет");
    EXPECT_EQ(loaded.mailRobot.pwd, "mail-secret");
}

TEST(SettingsFile, APlainPasswordIsProtectedAtTheNextSave)
{
    Fixture f;
    writeBytes(f.ini, windowsIni("[MailRobot]\npwd=oldplain\n"));
    Settings s = f.load();
    ASSERT_EQ(s.mailRobot.pwd, "oldplain");
    f.save(s);
    EXPECT_EQ(f.text().find("oldplain"), std::string::npos);
    EXPECT_EQ(f.load().mailRobot.pwd, "oldplain");
}

TEST(SettingsFile, APasswordThatCannotBeOpenedReadsEmptyLogsOnceAndIsKept)
{
    Fixture f;
    Settings s;
    s.mailRobot.pwd = "topsecret";
    f.save(s);
    const std::string sealedLine = f.text().substr(f.text().find("pwd="), f.text().find("\r\n", f.text().find("pwd=")) - f.text().find("pwd="));

    std::filesystem::remove(f.key); // another user, another machine
    Settings loaded = f.load();
    EXPECT_EQ(loaded.mailRobot.pwd, "");
    ASSERT_EQ(f.log.lines().size(), 1u);
    EXPECT_NE(f.log.lines()[0].find("pwd"), std::string::npos);
    EXPECT_EQ(f.log.lines()[0].find("topsecret"), std::string::npos);

    f.save(loaded);
    EXPECT_NE(f.text().find(sealedLine), std::string::npos);
}

TEST(SettingsFile, WhenTheKeyCannotBeMadeThePasswordIsNotWrittenInTheClear)
{
    Fixture f;
    writeBytes(f.home / "config", "a file where the key folder should be");
    Settings s;
    s.mailRobot.pwd = "topsecret";
    f.save(s);
    EXPECT_EQ(f.text().find("topsecret"), std::string::npos);
    EXPECT_NE(f.text().find("pwd=\r\n"), std::string::npos);
    ASSERT_EQ(f.log.lines().size(), 1u);
    EXPECT_NE(f.log.lines()[0].find("pwd"), std::string::npos);
}

TEST(SettingsFile, ASettingsFileThatCannotBeReadIsNeverReplaced)
{
    Fixture f;
    std::filesystem::create_directory(f.ini);
    writeBytes(f.ini / "keep.txt", "operator's data");
    Settings s = f.load();
    EXPECT_EQ(s.main.TimeOut, 10);
    EXPECT_EQ(f.log.lines().size(), 1u);
    EXPECT_THROW(f.save(s), std::runtime_error);
    EXPECT_EQ(readBytes(f.ini / "keep.txt"), "operator's data");
}

} // namespace
} // namespace nimbra::program
