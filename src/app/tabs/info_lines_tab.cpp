#include "info_lines_tab.h"

#include "app/settings_binder.h"
#include "program/settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace nimbra::app {

using program::Settings;
namespace ranges = program::ranges;

InfoLinesTab::InfoLinesTab(QWidget* parent) : QWidget(parent)
{
    lines_ = new QPlainTextEdit(this);
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    next_ = new SettingSpinBox(ranges::currInfoLine(0), this);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Следующая информационная линия: "), this));
    row->addWidget(next_);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(lines_, 1);
    layout->addLayout(row);
}

void InfoLinesTab::bind(SettingsBinder& binder, Settings& s)
{
    binder.bind(lines_, s.misc.InfoLines);
    // The next line can be any line of the text, or one past the last.
    const auto followLines = [this, &s] { next_->setSettingRange(ranges::currInfoLine(s.misc.InfoLines.size())); };
    binder.afterRefresh(followLines);
    QObject::connect(lines_, &QPlainTextEdit::textChanged, next_, followLines);
    binder.bind(next_, s.misc.CurrInfoLine);
}

} // namespace nimbra::app
