// The tab "Команды и ком.строка": the command-line switches and the mail
// commands, and the button "TEST" that runs one mail command as if it had
// arrived by mail.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace nimbra::app {

// The line the "TEST" button hands to the mail command interpreter.
inline constexpr const char* kTestCommandLine = "active 64-01-10";

class CommandsTab : public QWidget {
public:
    explicit CommandsTab(QWidget* parent = nullptr);

    QPlainTextEdit* helpText() const { return help_; }
    QPushButton* testButton() const { return test_; }

private:
    QPlainTextEdit* help_;
    QPushButton* test_;
};

} // namespace nimbra::app
