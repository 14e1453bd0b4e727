#include "info_lines_tab.h"

#include "app/settings_binder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace nimbra::app {

InfoLinesTab::InfoLinesTab(QWidget* parent) : QWidget(parent)
{
    lines_ = forSetting("misc", "InfoLines", new QPlainTextEdit(this));
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    next_ = forSetting("misc", "CurrInfoLine", new SettingSpinBox(this));

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Следующая информационная линия: "), this));
    row->addWidget(next_);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(lines_, 1);
    layout->addLayout(row);
}

} // namespace nimbra::app
