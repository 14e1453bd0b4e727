#include "grid_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace nimbra::app {

GridTab::GridTab(const Parts& parts, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    if (!parts.title.isEmpty()) {
        title_ = new QLabel(parts.title, this);
        QFont bold = title_->font();
        bold.setBold(true);
        title_->setFont(bold);
        layout->addWidget(title_);
    }

    if (parts.navigator || parts.refresh || parts.search) {
        auto* bar = new QHBoxLayout;
        if (parts.navigator) {
            navigator_ = new QWidget(this);
            auto* navLayout = new QHBoxLayout(navigator_);
            navLayout->setContentsMargins(0, 0, 0, 0);
            navLayout->setSpacing(2);
            bar->addWidget(navigator_);
        }
        if (parts.refresh) {
            refresh_ = new QPushButton(QStringLiteral("Обновить"), this);
            refresh_->setEnabled(false);
            bar->addWidget(refresh_);
        }
        bar->addStretch();
        if (parts.search) {
            bar->addWidget(new QLabel(QStringLiteral("поиск:"), this));
            search_ = new QLineEdit(this);
            search_->setClearButtonEnabled(true);
            search_->setMinimumWidth(220);
            search_->setEnabled(false);
            bar->addWidget(search_);
        }
        layout->addLayout(bar);
    }

    grid_ = new QTableView(this);
    grid_->setAlternatingRowColors(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    if (parts.readOnly)
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid_, 1);
}

} // namespace nimbra::app
