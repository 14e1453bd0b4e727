#include "forecast_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace nimbra::app {

namespace {

QTableView* stringGrid(QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return grid;
}

} // namespace

ForecastTab::ForecastTab(QWidget* parent) : QWidget(parent)
{
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    forecastGrid_ = stringGrid(this);
    phraseGrid_ = stringGrid(this);
    phraseGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    bottom_ = new QLabel(QStringLiteral("Утром и вечером"), this);

    auto* grids = new QHBoxLayout;
    grids->addWidget(forecastGrid_, 1);
    grids->addWidget(phraseGrid_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(title_);
    layout->addLayout(grids, 1);
    layout->addWidget(bottom_);
}

} // namespace nimbra::app
