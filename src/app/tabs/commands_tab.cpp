#include "commands_tab.h"

#include "app/settings_binder.h"
#include "program/help_text.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbra::app {

using program::commandHelpLines;

CommandsTab::CommandsTab(QWidget* parent) : QWidget(parent)
{
    help_ = new QPlainTextEdit(this);
    help_->setReadOnly(true);
    help_->setLineWrapMode(QPlainTextEdit::NoWrap);
    help_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    help_->setPlainText(joinLines(commandHelpLines()));

    test_ = new QPushButton(QStringLiteral("TEST"), this);
    test_->setToolTip(QStringLiteral("Выполнить команду \"%1\" как пришедшую по почте")
                          .arg(QString::fromUtf8(kTestCommandLine)));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(help_, 1);
    layout->addLayout(buttons);
}

} // namespace nimbra::app
