// The tab "MailRobot": the mail robot's settings, the four mail folders and
// the status line of a mail session.
#pragma once

#include <QWidget>

#include <filesystem>

class QAbstractProxyModel;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeView;

namespace nimbra::program {
class ProgramFolder;
}

namespace nimbra::app {

class MailRobotTab : public QWidget {
public:
    // Each settings control is named for its key of the settings table,
    // which the binder ties it to.
    explicit MailRobotTab(QWidget* parent = nullptr);

    // Points the folder views at the mail folders (once they exist).
    void showFolders(const program::ProgramFolder& folder);
    void setStatus(const QString& text);

    QCheckBox* active;          // "Включить Mail Robot"
    QLineEdit* email;           // "e-mail"
    QLineEdit* pop3;            // "pop3"
    QLineEdit* smtp;            // "smtp"
    QLineEdit* pwd;             // "pwd" (один на всё), shown as #
    QPlainTextEdit* addresses;  // "Адресаты:"
    QCheckBox* acceptCommands;  // "Принимать команды"
    QCheckBox* sendULBefore;    // "Отправлять UserList до рассылки"
    QCheckBox* sendReport;      // "Отправлять отчёт после рассылки"
    QCheckBox* sendULAfter;     // "Отправлять UserList после рассылки"
    QCheckBox* sendFax;         // "Отправлять подготовленный факс"
    QCheckBox* sendNativeInfo;  // "Отправлять исходный прогноз"
    QCheckBox* sendCallList;    // "Отправлять CallList (после рассылки)"
    // What a mail client offers besides: ports, TLS and the SMTP login.
    QSpinBox* pop3Port;         // "порт" beside "pop3"
    QComboBox* pop3Tls;         // "нет", "STARTTLS", "SSL/TLS"
    QSpinBox* smtpPort;         // "порт" beside "smtp"
    QComboBox* smtpTls;
    QCheckBox* smtpAuth;        // "SMTP: вход с тем же именем и паролем"

    QTreeView* inboxView;       // "Входящие": MailRobot/INBOX
    QTreeView* completedView;   // "Обработанные": MailRobot/COMLETED
    QTreeView* outboxView;      // "Исходящие": MailRobot/OUTBOX
    QTreeView* sentView;        // "Отправленные": MailRobot/SENT
    QLabel* status;             // the session's status line

private:
    // Picking TLS from the start moves a port still at its plain default to
    // the usual secure one, and back (110 and 995, 25 and 465).
    static void followSecurePort(QComboBox* tls, QSpinBox* port, int plainPort, int securePort);

    QFileSystemModel* files_ = nullptr;
    QAbstractProxyModel* list_ = nullptr; // the files with Russian column headings
};

} // namespace nimbra::app
