// The operator's configuration: one plain object, the live settings.
//
// The controls of the "Параметры", "MailRobot" and "Инфо Линии" tabs edit this
// object directly, so every part of the program reads the current value at the
// moment it needs it. Fields are named after the keys of Nimbra.ini and grouped
// by its sections. Text is UTF-8.
//
// Each field's key, default and range are a row of the settings table
// (settings_table.cpp); a new Settings holds the defaults of that table. The
// groups start zeroed ({}), so that no field is ever left undefined.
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

struct Settings {
    // Every field at its default.
    Settings();

    struct Main {
        bool Autorun;                      // "Автозапуск Nimbra и автовыход"
        int ComPort;                       // "Номер COM-порта модема"
        std::string Url;                   // "url ГИСМетео:"
        bool InternetConnect;              // "Инициировать соединение с Интернетом"
        std::string ConnectionName;        // "Имя соединения"
        int DialTimeOut;                   // "Ожидание соединения (сек)": the dial-up link must be up by then
        int TimeOut;                       // "Ожидание загрузки (сек)"
        std::string ParsingSearch;         // "Искать при парсинге:"
        int ParseTableEnd;                 // "Парсить "/table>" (шт):"
        int DialWait;                      // "Ожидание несущей (сек)"
        int BusyWait;                      // "Ожидание при "занято" (сек)"
        std::string ComDevice;             // serial device path used instead of COM n when set
    } main{};

    struct Misc {
        bool SaveNativeInfo;               // "Сохранять исходный прогноз"
        bool SaveFax;                      // "Сохранить каждый факс- прогноз"
        bool PrintFax;                     // "Печатать факс- прогноз"
        bool SaveCallList;                 // "Сохранить отчёт"
        bool PrintCallList;                // "Печатать отчёт" (usable only with SaveCallList)
        std::string Phones;                // "Контактные телефоны"
        bool Deviate;                      // "Девиация данных"
        std::string Copyright;             // "Строка Copyright"
        std::string StationID;             // "Идентификатор станции"
        int CallListStoreDays;             // days the call log keeps; 0 = for ever
        bool ModemSoundOff;                // "Отключить звук модема"
        bool KillOldFiles;                 // "Удалять материалы старше"
        int KillOlderDays;
        std::vector<std::string> InfoLines; // the "Инфо Линии" text, one entry per line
        int CurrInfoLine;                  // "Следующая информационная линия: "
        bool Ecm;                          // "ECM": error correction when the far end offers it
        std::string HeaderLine;            // "Строка заголовка факса"; empty: no header line
    } misc{};

    struct MailRobot {
        bool Active;                       // "Включить Mail Robot"
        std::string email;                 // the robot's own mailbox address
        std::string pop3;                  // incoming mail server
        std::string smtp;                  // outgoing mail server
        std::string pwd;                   // mailbox and command password, in the clear only in memory
        std::vector<std::string> Address;  // "Адресаты:", one entry per line (empty lines kept)
        bool AcceptCommands;               // "Принимать команды"
        bool SendULBefore;                 // "Отправлять UserList до рассылки"
        bool SendReport;                   // "Отправлять отчёт после рассылки"
        bool SendULAfter;                  // "Отправлять UserList после рассылки"
        bool SendFax;                      // "Отправлять подготовленный факс"
        bool SendNativeInfo;               // "Отправлять исходный прогноз"
        bool SendCallList;                 // "Отправлять CallList (после рассылки)"
        // Beyond the original settings: what a mail client offers (by
        // default plain POP3 on 110 and SMTP on 25 without a login).
        int Pop3Port;                      // "порт" beside "pop3"
        int SmtpPort;                      // "порт" beside "smtp"
        int Pop3Tls;                       // 0 none, 1 STARTTLS, 2 TLS from the start (POP3S)
        int SmtpTls;                       // 0 none, 1 STARTTLS, 2 TLS from the start (SMTPS)
        bool SmtpAuth;                     // log in to SMTP with the mailbox's name and pwd
    } mailRobot{};

    struct Currency {
        std::string Url;                   // "ЦБРФ:" beside the forecast address
        std::string ParsingSearch;         // "ЦБРФ:" beside the search text
        int ParseTableEnd;                 // spin box under it
    } currency{};

    // The SIP lines' common settings (our addition): who we are to the SIP
    // gateway, and the ports we use.
    struct Sip {
        std::string User;                  // user part of our address and digest login
        std::string DisplayName;           // shown with our address
        std::string Password;              // digest password, in the clear only in memory
        int LocalPort;                     // our SIP port; 0 = any free port
        std::string MediaPorts;            // UDP ports for RTP and UDPTL, "40000-40999"
    } sip{};

    // The fax lines of a modem pool (section "Lines": Count, Line1 ... LineN),
    // each a serial device path or "sip:HOST[:PORT]". None: the one line of
    // ComPort / ComDevice.
    struct Lines {
        std::vector<std::string> Line;     // "Линии факса", one line per line of the box
    } lines{};
};

} // namespace nimbra::program
