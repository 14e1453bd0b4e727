#include "settings_tab.h"

#include "app/settings_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nimbra::app {

namespace {

QFormLayout* formIn(QGroupBox* box)
{
    auto* form = new QFormLayout(box);
    // Text fields take the width; spin boxes keep theirs.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft);
    return form;
}

// A spin box with text before and after it on one line.
QWidget* inLine(QWidget* parent, QWidget* first, QWidget* spin, const QString& after)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (first)
        layout->addWidget(first);
    layout->addWidget(spin);
    layout->addWidget(new QLabel(after, row));
    layout->addStretch();
    return row;
}

} // namespace

SettingsTab::SettingsTab(QWidget* parent) : QWidget(parent)
{
    auto* page = new QWidget;

    // Pages: where they come from and how they are cut.
    auto* pages = new QGroupBox(QStringLiteral("Загрузка страниц"), page);
    url = forSetting("main", "Url", new QLineEdit(pages));
    currencyUrl = forSetting("Currency", "Url", new QLineEdit(pages));
    timeOut = forSetting("main", "TimeOut", new SettingSpinBox(pages));
    parsingSearch = forSetting("main", "ParsingSearch", new QLineEdit(pages));
    currencySearch = forSetting("Currency", "ParsingSearch", new QLineEdit(pages));
    parseTableEnd = forSetting("main", "ParseTableEnd", new SettingSpinBox(pages));
    currencyTableEnd = forSetting("Currency", "ParseTableEnd", new SettingSpinBox(pages));
    // The design-time contents of the three currency controls are their
    // defaults: the binder shows the settings table's before the file is read.
    auto* pagesGrid = new QGridLayout(pages);
    pagesGrid->addWidget(new QLabel(QStringLiteral("url ГИСМетео:"), pages), 0, 0);
    pagesGrid->addWidget(url, 0, 1, 1, 3);
    pagesGrid->addWidget(new QLabel(QStringLiteral("ЦБРФ:"), pages), 1, 0);
    pagesGrid->addWidget(currencyUrl, 1, 1, 1, 3);
    pagesGrid->addWidget(new QLabel(QStringLiteral("Ожидание загрузки (сек)"), pages), 2, 0);
    pagesGrid->addWidget(timeOut, 2, 1, Qt::AlignLeft);
    pagesGrid->addWidget(new QLabel(QStringLiteral("Искать при парсинге:"), pages), 3, 0);
    pagesGrid->addWidget(parsingSearch, 3, 1);
    pagesGrid->addWidget(new QLabel(QStringLiteral("Парсить \"/table>\" (шт):"), pages), 3, 2);
    pagesGrid->addWidget(parseTableEnd, 3, 3);
    pagesGrid->addWidget(new QLabel(QStringLiteral("ЦБРФ:"), pages), 4, 0);
    pagesGrid->addWidget(currencySearch, 4, 1);
    pagesGrid->addWidget(currencyTableEnd, 4, 3);
    pagesGrid->setColumnStretch(1, 1);

    // Start and Internet connection.
    auto* start = new QGroupBox(QStringLiteral("Запуск и соединение"), page);
    autorun = forSetting("main", "Autorun", new QCheckBox(QStringLiteral("Автозапуск Nimbra и автовыход"), start));
    internetConnect = forSetting("main", "InternetConnect",
                                 new QCheckBox(QStringLiteral("Инициировать соединение с Интернетом"), start));
    connectionName = forSetting("main", "ConnectionName", new QComboBox(start));
    connectionName->setEditable(true);
    connectionName->setInsertPolicy(QComboBox::NoInsert);
    connectionName->setMinimumWidth(240);
    dialTimeOut = forSetting("main", "DialTimeOut", new SettingSpinBox(start));
    auto* startForm = formIn(start);
    startForm->addRow(autorun);
    startForm->addRow(internetConnect);
    startForm->addRow(QStringLiteral("Имя соединения"), connectionName);
    startForm->addRow(QStringLiteral("Ожидание соединения (сек)"), dialTimeOut);

    // The fax modem.
    auto* modem = new QGroupBox(QStringLiteral("Факс-модем"), page);
    comPort = forSetting("main", "ComPort", new SettingSpinBox(modem));
    comDevice = forSetting("main", "ComDevice", new QLineEdit(modem));
    comDevice->setPlaceholderText(QStringLiteral("/dev/ttyACM0"));
    comDevice->setToolTip(QStringLiteral("Путь к устройству модема. Если задан, номер COM-порта не используется."));
    dialWait = forSetting("main", "DialWait", new SettingSpinBox(modem));
    busyWait = forSetting("main", "BusyWait", new SettingSpinBox(modem));
    stationId = forSetting("misc", "StationID", new QLineEdit(modem));
    modemSoundOff = forSetting("misc", "ModemSoundOff", new QCheckBox(QStringLiteral("Отключить звук модема"), modem));
    ecm = forSetting("misc", "Ecm", new QCheckBox(QStringLiteral("ECM"), modem));
    ecm->setToolTip(QStringLiteral("Исправление ошибок, если принимающий факс его поддерживает"));
    lines = forSetting("Lines", "Line", new QPlainTextEdit(modem));
    lines->setPlaceholderText(QStringLiteral("/dev/ttyACM0\n/dev/ttyACM1\nsip:gw.example.net"));
    lines->setToolTip(QStringLiteral("Устройства модемов пула или адреса SIP (sip:узел[:порт]), по одному в строке; "
                                     "факсы рассылаются по всем линиям сразу. Пусто: одна линия (номер COM-порта "
                                     "или устройство модема выше)."));
    lines->setTabChangesFocus(true);
    lines->setFixedHeight(lines->fontMetrics().lineSpacing() * 4 + 12);
    auto* modemForm = formIn(modem);
    modemForm->addRow(QStringLiteral("Номер COM-порта модема"), comPort);
    modemForm->addRow(QStringLiteral("Устройство модема (вместо COM-порта):"), comDevice);
    modemForm->addRow(QStringLiteral("Ожидание несущей (сек)"), dialWait);
    modemForm->addRow(QStringLiteral("Ожидание при \"занято\" (сек)"), busyWait);
    modemForm->addRow(QStringLiteral("Идентификатор станции"), stationId);
    modemForm->addRow(modemSoundOff);
    modemForm->addRow(ecm);
    modemForm->addRow(QStringLiteral("Линии факса:"), lines);

    // What the SIP lines share: who we are to the gateway, and our ports.
    auto* sip = new QGroupBox(QStringLiteral("Линии SIP"), page);
    sipUser = forSetting("SIP", "User", new QLineEdit(sip));
    sipDisplayName = forSetting("SIP", "DisplayName", new QLineEdit(sip));
    sipPassword = forSetting("SIP", "Password", new QLineEdit(sip));
    sipPassword->setEchoMode(QLineEdit::Password);
    sipPassword->setToolTip(QStringLiteral("Пароль для проверки подлинности у шлюза; пусто: без пароля"));
    sipLocalPort = forSetting("SIP", "LocalPort", new SettingSpinBox(sip));
    sipLocalPort->setToolTip(QStringLiteral("0: любой свободный порт"));
    sipMediaPorts = forSetting("SIP", "MediaPorts", new QLineEdit(sip));
    sipMediaPorts->setPlaceholderText(QStringLiteral("40000-40999"));
    auto* sipForm = formIn(sip);
    sipForm->addRow(QStringLiteral("Пользователь"), sipUser);
    sipForm->addRow(QStringLiteral("Отображаемое имя"), sipDisplayName);
    sipForm->addRow(QStringLiteral("Пароль"), sipPassword);
    sipForm->addRow(QStringLiteral("Порт SIP"), sipLocalPort);
    sipForm->addRow(QStringLiteral("Порты медиа"), sipMediaPorts);

    // The fax page and the report.
    auto* fax = new QGroupBox(QStringLiteral("Факс и отчёт"), page);
    saveNativeInfo = forSetting("misc", "SaveNativeInfo",
                                new QCheckBox(QStringLiteral("Сохранять исходный прогноз"), fax));
    saveFax = forSetting("misc", "SaveFax", new QCheckBox(QStringLiteral("Сохранить каждый факс- прогноз"), fax));
    printFax = forSetting("misc", "PrintFax", new QCheckBox(QStringLiteral("Печатать факс- прогноз"), fax));
    saveCallList = forSetting("misc", "SaveCallList", new QCheckBox(QStringLiteral("Сохранить отчёт"), fax));
    printCallList = forSetting("misc", "PrintCallList", new QCheckBox(QStringLiteral("Печатать отчёт"), fax));
    deviate = forSetting("misc", "Deviate", new QCheckBox(QStringLiteral("Девиация данных"), fax));
    phones = forSetting("misc", "Phones", new QLineEdit(fax));
    copyright = forSetting("misc", "Copyright", new QLineEdit(fax));
    headerLine = forSetting("misc", "HeaderLine", new QLineEdit(fax));
    headerLine->setToolTip(QStringLiteral("Дата, время, идентификатор станции, этот текст и номер страницы над "
                                          "каждой страницей факса; пусто: без заголовка"));
    auto* faxForm = formIn(fax);
    auto* checks = new QGridLayout;
    checks->addWidget(saveNativeInfo, 0, 0);
    checks->addWidget(deviate, 0, 1);
    checks->addWidget(saveFax, 1, 0);
    checks->addWidget(printFax, 1, 1);
    checks->addWidget(saveCallList, 2, 0);
    checks->addWidget(printCallList, 2, 1);
    faxForm->addRow(checks);
    faxForm->addRow(QStringLiteral("Контактные телефоны"), phones);
    faxForm->addRow(QStringLiteral("Строка Copyright"), copyright);
    faxForm->addRow(QStringLiteral("Строка заголовка факса"), headerLine);

    // Keeping and removing old material.
    auto* keep = new QGroupBox(QStringLiteral("Хранение"), page);
    callListStoreDays = forSetting("misc", "CallListStoreDays", new SettingSpinBox(keep));
    killOldFiles = forSetting("misc", "KillOldFiles", new QCheckBox(QStringLiteral("Удалять материалы старше"), keep));
    killOlderDays = forSetting("misc", "KillOlderDays", new SettingSpinBox(keep));
    for (SettingSpinBox* days : {callListStoreDays, killOlderDays})
        days->setMinimumWidth(80);
    auto* keepLayout = new QVBoxLayout(keep);
    keepLayout->addWidget(inLine(keep, new QLabel(QStringLiteral("Журнал звонков хранить"), keep), callListStoreDays,
                                 QStringLiteral("дней (0=без ограничений)")));
    keepLayout->addWidget(inLine(keep, killOldFiles, killOlderDays, QStringLiteral("дней")));

    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    left->addWidget(pages);
    left->addWidget(start);
    left->addStretch();
    auto* middle = new QVBoxLayout;
    middle->addWidget(modem);
    middle->addWidget(sip);
    middle->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(fax);
    right->addWidget(keep);
    right->addStretch();
    columns->addLayout(left, 5);
    columns->addLayout(middle, 3);
    columns->addLayout(right, 4);

    // Small screens scroll instead of squeezing the controls.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

void SettingsTab::addRules(SettingsBinder& binder)
{
    // "Печатать отчёт" can be used only while "Сохранить отчёт" is ticked.
    QObject::connect(saveCallList, &QCheckBox::toggled, printCallList, &QCheckBox::setEnabled);
    binder.afterRefresh([this] { printCallList->setEnabled(saveCallList->isChecked()); });
}

} // namespace nimbra::app
