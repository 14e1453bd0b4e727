#include "log_tab.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimbra::app {

LogTab::LogTab(QWidget* parent) : QWidget(parent)
{
    view_ = new QPlainTextEdit(this);
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #00e000; background: #101010; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

void LogTab::appendLine(const QString& line)
{
    view_->appendPlainText(line);
}

} // namespace nimbra::app
