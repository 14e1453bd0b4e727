#include "grid_fitter.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

namespace nimbra::app {

void GridFitter::install(QTableView* grid, Rule rule)
{
    new GridFitter(grid, rule);
}

GridFitter::GridFitter(QTableView* grid, Rule rule) : QObject(grid), grid_(grid), rule_(rule)
{
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    followModel();
}

void GridFitter::followModel()
{
    QAbstractItemModel* model = grid_->model();
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &GridFitter::fit, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridFitter::fit, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsInserted, this, &GridFitter::fit, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GridFitter::fit, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::columnsInserted, this, &GridFitter::fit, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &GridFitter::fit, Qt::UniqueConnection);
    fit();
}

bool GridFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_->viewport() && event->type() == QEvent::Resize)
        fit();
    // A model set later is followed as soon as the grid is shown or resized.
    if (watched == grid_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        followModel();
    return false;
}

void GridFitter::fit()
{
    const QAbstractItemModel* model = grid_->model();
    if (!model)
        return;
    const int columns = model->columnCount();
    const int rows = model->rowCount();
    const QSize client = grid_->viewport()->size();
    const CellSize cell = rule_(client.width(), client.height(), columns, rows);
    for (int c = 0; c < columns && cell.width > 0; ++c)
        grid_->horizontalHeader()->resizeSection(c, cell.width);
    for (int r = 0; r < rows && cell.height > 0; ++r)
        grid_->verticalHeader()->resizeSection(r, cell.height);
}

} // namespace nimbra::app
