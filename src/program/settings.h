// The operator's configuration: one plain object, the live settings.
//
// The controls of the "Параметры", "MailRobot" and "Инфо Линии" tabs edit this
// object directly, so every part of the program reads the current value at the
// moment it needs it. Fields are named after the keys of Nimbra.ini and grouped
// by its sections. Text is UTF-8.
#pragma once

#include <string>
#include <vector>

namespace nimbra::program {

// The range of a spin box. A range whose bounds are both 0 has no bounds.
struct IntRange {
    int min = 0;
    int max = 0;

    bool bounded() const { return min != 0 || max != 0; }
    // The nearest value inside the range.
    int clamp(int value) const;
};

// Spin-box ranges of the integer settings.
namespace ranges {
inline constexpr IntRange ComPort{1, 16};
inline constexpr IntRange TimeOut{3, 600};
inline constexpr IntRange ParseTableEnd{1, 16};
inline constexpr IntRange DialWait{1, 600};
inline constexpr IntRange BusyWait{5, 600};
inline constexpr IntRange DialTimeOut{5, 600};
inline constexpr IntRange CallListStoreDays{0, 0};
inline constexpr IntRange KillOlderDays{0, 0};
inline constexpr IntRange CurrencyParseTableEnd{1, 16};
inline constexpr IntRange MailPort{1, 65535};
inline constexpr IntRange MailTls{0, 2};
inline constexpr IntRange SipLocalPort{0, 65535};
// "Следующая информационная линия: " accepts 1 .. number of lines + 1.
IntRange currInfoLine(size_t lineCount);
} // namespace ranges

// Default page addresses (their hosts are ours to choose; paths are fixed).
inline constexpr const char* kDefaultForecastUrl = "https://www.gismeteo.ru/towns/26781.htm";
inline constexpr const char* kDefaultCurrencyUrl = "https://www.cbr.ru/currency_base/D_print.aspx?date_req=01/01/2029";
inline constexpr const char* kDefaultCurrencySearch = "Центральный банк Российской Федерации установил с";

struct Settings {
    struct Main {
        bool Autorun = false;              // "Автозапуск Nimbra и автовыход"
        int ComPort = 1;                   // "Номер COM-порта модема"
        std::string Url = kDefaultForecastUrl; // "url ГИСМетео:"
        bool InternetConnect = false;      // "Инициировать соединение с Интернетом"
        std::string ConnectionName = "Internet"; // "Имя соединения"
        int DialTimeOut = 90;              // "Ожидание соединения (сек)": the dial-up link must be up by then
        int TimeOut = 10;                  // "Ожидание загрузки (сек)"
        std::string ParsingSearch = "<td><h1>Погода в "; // "Искать при парсинге:"
        int ParseTableEnd = 3;             // "Парсить "/table>" (шт):"
        int DialWait = 120;                // "Ожидание несущей (сек)"
        int BusyWait = 10;                 // "Ожидание при "занято" (сек)"
        std::string ComDevice;             // serial device path used instead of COM n when set
    } main;

    struct Misc {
        bool SaveNativeInfo = false;       // "Сохранять исходный прогноз"
        bool SaveFax = false;              // "Сохранить каждый факс- прогноз"
        bool PrintFax = false;             // "Печатать факс- прогноз"
        bool SaveCallList = false;         // "Сохранить отчёт"
        bool PrintCallList = false;        // "Печатать отчёт" (usable only with SaveCallList)
        std::string Phones;                // "Контактные телефоны"
        bool Deviate = false;              // "Девиация данных"
        std::string Copyright;             // "Строка Copyright"
        std::string StationID = "VELMAR";  // "Идентификатор станции"
        int CallListStoreDays = 30;        // days the call log keeps; 0 = for ever
        bool ModemSoundOff = false;        // "Отключить звук модема"
        bool KillOldFiles = false;         // "Удалять материалы старше"
        int KillOlderDays = 30;
        std::vector<std::string> InfoLines; // the "Инфо Линии" text, one entry per line
        int CurrInfoLine = 1;              // "Следующая информационная линия: "
        bool Ecm = true;                   // "ECM": error correction when the far end offers it
        std::string HeaderLine;            // "Строка заголовка факса"; empty: no header line
    } misc;

    struct MailRobot {
        bool Active = false;               // "Включить Mail Robot"
        std::string email;                 // the robot's own mailbox address
        std::string pop3;                  // incoming mail server
        std::string smtp;                  // outgoing mail server
        std::string pwd;                   // mailbox and command password, in the clear only in memory
        std::vector<std::string> Address;  // "Адресаты:", one entry per line (empty lines kept)
        bool AcceptCommands = true;        // "Принимать команды"
        bool SendULBefore = false;         // "Отправлять UserList до рассылки"
        bool SendReport = false;           // "Отправлять отчёт после рассылки"
        bool SendULAfter = true;           // "Отправлять UserList после рассылки"
        bool SendFax = true;               // "Отправлять подготовленный факс"
        bool SendNativeInfo = false;       // "Отправлять исходный прогноз"
        bool SendCallList = true;          // "Отправлять CallList (после рассылки)"
        // Beyond the original settings: what a mail client offers. The
        // defaults are plain POP3 on 110 and SMTP on 25 without a login.
        int Pop3Port = 110;                // "порт" beside "pop3"
        int SmtpPort = 25;                 // "порт" beside "smtp"
        int Pop3Tls = 0;                   // 0 none, 1 STARTTLS, 2 TLS from the start (POP3S)
        int SmtpTls = 0;                   // 0 none, 1 STARTTLS, 2 TLS from the start (SMTPS)
        bool SmtpAuth = false;             // log in to SMTP with the mailbox's name and pwd
    } mailRobot;

    struct Currency {
        std::string Url = kDefaultCurrencyUrl;      // "ЦБРФ:" beside the forecast address
        std::string ParsingSearch = kDefaultCurrencySearch; // "ЦБРФ:" beside the search text
        int ParseTableEnd = 4;                      // spin box under it
    } currency;

    // The SIP lines' common settings (our addition): who we are to the SIP
    // gateway, and the ports we use.
    struct Sip {
        std::string User;                  // user part of our address and digest login
        std::string DisplayName;           // shown with our address
        std::string Password;              // digest password, in the clear only in memory
        int LocalPort = 5060;              // our SIP port; 0 = any free port
        std::string MediaPorts = "40000-40999"; // UDP ports for RTP and UDPTL
    } sip;
    // The fax lines of a modem pool (section "Lines": Count, Line1 ... LineN),
    // each a serial device path. None: the one line of ComPort / ComDevice.
    struct Lines {
        std::vector<std::string> Line;              // "Линии факса", one device per line of the box
    } lines;
};

} // namespace nimbra::program
