#include "mail_robot_tab.h"

#include "app/settings_binder.h"
#include "program/program_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace nimbra::app {

using program::ProgramFolder;

namespace {

// The file list with its column headings in Russian.
class FolderListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const headings[] = {"Файл", "Размер", "Тип", "Изменён"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf8(headings[section]);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

QTreeView* folderView(QWidget* parent)
{
    auto* view = new QTreeView(parent);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setSortingEnabled(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return view;
}

QWidget* captioned(const QString& caption, QWidget* view, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new QLabel(caption, box));
    layout->addWidget(view, 1);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return box;
}

} // namespace

MailRobotTab::MailRobotTab(QWidget* parent) : QWidget(parent)
{
    auto* settings = new QGroupBox(QStringLiteral("Настройки"), this);
    // A check box for a flag of the section "MailRobot".
    const auto option = [settings](const char* key, const char* caption) {
        return forSetting("MailRobot", key, new QCheckBox(QString::fromUtf8(caption), settings));
    };
    active = option("Active", "Включить Mail Robot");
    email = forSetting("MailRobot", "email", new QLineEdit(settings));
    pop3 = forSetting("MailRobot", "pop3", new QLineEdit(settings));
    smtp = forSetting("MailRobot", "smtp", new QLineEdit(settings));
    pwd = forSetting("MailRobot", "pwd", new QLineEdit(settings));
    pwd->setEchoMode(QLineEdit::Password);
    pwd->setStyleSheet(QStringLiteral("lineedit-password-character: 35;")); // '#'
    addresses = forSetting("MailRobot", "Address", new QPlainTextEdit(settings));
    addresses->setLineWrapMode(QPlainTextEdit::NoWrap);
    acceptCommands = option("AcceptCommands", "Принимать команды");
    sendULBefore = option("SendULBefore", "Отправлять UserList до рассылки");
    sendReport = option("SendReport", "Отправлять отчёт после рассылки");
    sendULAfter = option("SendULAfter", "Отправлять UserList после рассылки");
    sendFax = option("SendFax", "Отправлять подготовленный факс");
    sendNativeInfo = option("SendNativeInfo", "Отправлять исходный прогноз");
    sendCallList = option("SendCallList", "Отправлять CallList (после рассылки)");
    const QStringList tlsModes{QStringLiteral("нет"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")};
    pop3Port = forSetting("MailRobot", "Pop3Port", new SettingSpinBox(settings));
    pop3Tls = forSetting("MailRobot", "Pop3Tls", new QComboBox(settings));
    pop3Tls->addItems(tlsModes);
    smtpPort = forSetting("MailRobot", "SmtpPort", new SettingSpinBox(settings));
    smtpTls = forSetting("MailRobot", "SmtpTls", new QComboBox(settings));
    smtpTls->addItems(tlsModes);
    for (QComboBox* box : {pop3Tls, smtpTls})
        box->setToolTip(QStringLiteral("Шифрование: STARTTLS после приветствия сервера или SSL/TLS с первого байта; "
                                       "сертификат сервера проверяется"));
    smtpAuth = option("SmtpAuth", "SMTP: вход с тем же именем и паролем");
    smtpAuth->setToolTip(QStringLiteral("Имя — часть e-mail до «@», пароль — pwd. Без TLS пароль уходит на "
                                        "SMTP-сервер открытым текстом"));
    followSecurePort(pop3Tls, pop3Port, 110, 995);
    followSecurePort(smtpTls, smtpPort, 25, 465);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(active);
    form->addRow(QStringLiteral("e-mail"), email);
    const auto serverRow = [settings](QLineEdit* host, QSpinBox* port, QComboBox* tls) {
        auto* row = new QHBoxLayout;
        row->addWidget(host, 1);
        row->addWidget(new QLabel(QStringLiteral("порт"), settings));
        row->addWidget(port);
        row->addWidget(new QLabel(QStringLiteral("TLS"), settings));
        row->addWidget(tls);
        return row;
    };
    form->addRow(QStringLiteral("pop3"), serverRow(pop3, pop3Port, pop3Tls));
    form->addRow(QStringLiteral("smtp"), serverRow(smtp, smtpPort, smtpTls));
    auto* pwdRow = new QHBoxLayout;
    pwdRow->addWidget(pwd, 1);
    pwdRow->addWidget(new QLabel(QStringLiteral("(один на всё)"), settings));
    form->addRow(QStringLiteral("pwd"), pwdRow);
    form->addRow(smtpAuth);

    auto* options = new QVBoxLayout;
    for (QCheckBox* box : {acceptCommands, sendULBefore, sendReport, sendULAfter, sendFax, sendNativeInfo, sendCallList})
        options->addWidget(box);
    options->addStretch();

    auto* recipients = new QVBoxLayout;
    recipients->addWidget(new QLabel(QStringLiteral("Адресаты:"), settings));
    recipients->addWidget(addresses, 1);

    auto* settingsLayout = new QGridLayout(settings);
    settingsLayout->addLayout(form, 0, 0);
    settingsLayout->addLayout(options, 0, 1, 2, 1);
    settingsLayout->addLayout(recipients, 1, 0);
    settingsLayout->setColumnStretch(0, 3);
    settingsLayout->setColumnStretch(1, 2);
    settingsLayout->setRowStretch(1, 1);

    // The mail folders: two columns of two views, each view half a column high.
    auto* folders = new QGroupBox(QStringLiteral("Папки"), this);
    inboxView = folderView(folders);
    completedView = folderView(folders);
    outboxView = folderView(folders);
    sentView = folderView(folders);
    auto* folderGrid = new QGridLayout(folders);
    folderGrid->addWidget(captioned(QStringLiteral("Входящие"), inboxView, folders), 0, 0);
    folderGrid->addWidget(captioned(QStringLiteral("Обработанные"), completedView, folders), 1, 0);
    folderGrid->addWidget(captioned(QStringLiteral("Исходящие"), outboxView, folders), 0, 1);
    folderGrid->addWidget(captioned(QStringLiteral("Отправленные"), sentView, folders), 1, 1);
    for (int i = 0; i < 2; ++i) {
        folderGrid->setColumnStretch(i, 1);
        folderGrid->setRowStretch(i, 1);
    }

    status = new QLabel(this);
    status->setFrameShape(QFrame::StyledPanel);
    status->setMinimumHeight(status->fontMetrics().height() + 6);

    auto* top = new QHBoxLayout;
    top->addWidget(settings, 1);
    top->addWidget(folders, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(status);
}

void MailRobotTab::followSecurePort(QComboBox* tls, QSpinBox* port, int plainPort, int securePort)
{
    // Only the operator's choice moves the port; loading the settings does not.
    QObject::connect(tls, &QComboBox::activated, port, [port, plainPort, securePort](int index) {
        if (index == 2 && port->value() == plainPort)
            port->setValue(securePort);
        else if (index != 2 && port->value() == securePort)
            port->setValue(plainPort);
    });
}

void MailRobotTab::showFolders(const ProgramFolder& folder)
{
    if (!files_) {
        files_ = new QFileSystemModel(this);
        files_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        files_->setReadOnly(true);
        list_ = new FolderListModel(this);
        list_->setSourceModel(files_);
    }
    files_->setRootPath(QString::fromStdString(folder.mailRobot().string()));
    const std::pair<QTreeView*, std::filesystem::path> views[] = {
        {inboxView, folder.inbox()},
        {completedView, folder.completed()},
        {outboxView, folder.outbox()},
        {sentView, folder.sent()},
    };
    for (const auto& [view, path] : views) {
        view->setModel(list_);
        view->setRootIndex(list_->mapFromSource(files_->index(QString::fromStdString(path.string()))));
        view->hideColumn(2); // the kind of file says nothing here
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        view->header()->setStretchLastSection(false);
        view->sortByColumn(0, Qt::AscendingOrder);
    }
}

void MailRobotTab::setStatus(const QString& text)
{
    status->setText(text);
}

} // namespace nimbra::app
