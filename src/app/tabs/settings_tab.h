// The tab "Параметры": the settings of the download, the modem, the fax page
// and the report. The controls edit the live Settings directly.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace nimbra::app {

class SettingsBinder;
class SettingSpinBox;

class SettingsTab : public QWidget {
public:
    explicit SettingsTab(QWidget* parent = nullptr);

    // The rules between controls. Each control is named for its key of the
    // settings table, which the binder ties it to.
    void addRules(SettingsBinder& binder);

    // Start and connection.
    QCheckBox* autorun;             // "Автозапуск Nimbra и автовыход"
    QCheckBox* internetConnect;     // "Инициировать соединение с Интернетом"
    QComboBox* connectionName;      // "Имя соединения" (editable; the list holds the dial-up profiles)
    SettingSpinBox* dialTimeOut;    // "Ожидание соединения (сек)"
    // Pages.
    QLineEdit* url;                 // "url ГИСМетео:"
    QLineEdit* currencyUrl;         // "ЦБРФ:" beside the forecast address
    SettingSpinBox* timeOut;        // "Ожидание загрузки (сек)"
    QLineEdit* parsingSearch;       // "Искать при парсинге:"
    QLineEdit* currencySearch;      // "ЦБРФ:" beside the search text
    SettingSpinBox* parseTableEnd;  // "Парсить "/table>" (шт):"
    SettingSpinBox* currencyTableEnd; // the spin box under the currency search text
    // Modem.
    SettingSpinBox* comPort;        // "Номер COM-порта модема"
    QLineEdit* comDevice;           // serial device instead of the COM port
    SettingSpinBox* dialWait;       // "Ожидание несущей (сек)"
    SettingSpinBox* busyWait;       // "Ожидание при "занято" (сек)"
    QLineEdit* stationId;           // "Идентификатор станции"
    QCheckBox* modemSoundOff;       // "Отключить звук модема"
    QCheckBox* ecm;                 // "ECM": error correction when the far end offers it
    QPlainTextEdit* lines;          // "Линии факса": one modem device or "sip:HOST[:PORT]" per line; empty: the port above
    // SIP lines.
    QLineEdit* sipUser;             // the user part of our address and the login
    QLineEdit* sipDisplayName;      // the name shown with our address
    QLineEdit* sipPassword;         // digest authentication; empty: none
    SettingSpinBox* sipLocalPort;   // our SIP port; 0: any free port
    QLineEdit* sipMediaPorts;       // "40000-40999"
    // Fax page and report.
    QCheckBox* saveNativeInfo;      // "Сохранять исходный прогноз"
    QCheckBox* saveFax;             // "Сохранить каждый факс- прогноз"
    QCheckBox* printFax;            // "Печатать факс- прогноз"
    QCheckBox* saveCallList;        // "Сохранить отчёт"
    QCheckBox* printCallList;       // "Печатать отчёт": enabled only while "Сохранить отчёт" is ticked
    QCheckBox* deviate;             // "Девиация данных"
    QLineEdit* phones;              // "Контактные телефоны"
    QLineEdit* copyright;           // "Строка Copyright"
    QLineEdit* headerLine;          // "Строка заголовка факса"
    // Keeping and removing.
    SettingSpinBox* callListStoreDays; // "Журнал звонков хранить" ... "дней (0=без ограничений)"
    QCheckBox* killOldFiles;        // "Удалять материалы старше"
    SettingSpinBox* killOlderDays;  // ... "дней"
};

} // namespace nimbra::app
