#include "app/data/data_navigator.h"

#include "app/data/table_model.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTableView>
#include <QToolButton>

namespace nimbra::app {

namespace {

struct ButtonInfo {
    const char* text;
    const char* tip;
};

// The buttons' faces and tooltips, in the order of DataNavigator::Button.
constexpr ButtonInfo kButtons[] = {
    {"|◀", "Первая запись"}, {"◀", "Предыдущая запись"}, {"▶", "Следующая запись"}, {"▶|", "Последняя запись"},
    {"+", "Добавить запись"}, {"−", "Удалить запись"},    {"▲", "Изменить запись"},  {"✔", "Сохранить изменения"},
    {"✖", "Отменить изменения"},
};

} // namespace

DataNavigator::DataNavigator(QTableView* grid, TableModel* model, QWidget* parent)
    : QWidget(parent), grid_(grid), model_(model)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    const int count = model->readOnly() ? Last + 1 : Cancel + 1;
    void (DataNavigator::*actions[])() = {&DataNavigator::first, &DataNavigator::prior, &DataNavigator::next,
                                          &DataNavigator::last,  &DataNavigator::insert, &DataNavigator::remove,
                                          &DataNavigator::edit,  &DataNavigator::post,  &DataNavigator::cancel};
    for (int i = 0; i < count; ++i) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(kButtons[i].text));
        b->setToolTip(QString::fromUtf8(kButtons[i].tip));
        b->setAutoRaise(true);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, actions[i]);
        buttons_[i] = b;
    }
    layout->addStretch();

    confirmDelete_ = [this] {
        return QMessageBox::question(this, QStringLiteral("Nimbra"), QStringLiteral("Удалить запись?"))
            == QMessageBox::Yes;
    };
    grid_->setModel(model_);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { syncCursor(current.row()); });
    connect(model_, &TableModel::stateChanged, this, &DataNavigator::updateButtons);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // A re-opened view stands on its cursor's row.
        const int row = model_->view().position();
        if (row >= 0)
            grid_->setCurrentIndex(model_->index(row, std::max(0, grid_->currentIndex().column())));
        updateButtons();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &DataNavigator::updateButtons);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &DataNavigator::updateButtons);
    updateButtons();
}

void DataNavigator::syncCursor(int row)
{
    if (row < 0 || showingOnly_)
        return;
    // Leaving the row being edited stores it, as a data grid does.
    if (model_->state() != TableModel::State::Browse && row != model_->editRow()) {
        if (!model_->post()) {
            grid_->setCurrentIndex(model_->index(model_->editRow(), grid_->currentIndex().column()));
            return;
        }
    }
    if (row < model_->view().rowCount())
        model_->view().moveTo(row);
    updateButtons();
}

void DataNavigator::moveTo(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    grid_->setCurrentIndex(model_->index(row, std::max(0, grid_->currentIndex().column())));
    grid_->scrollTo(grid_->currentIndex());
}

void DataNavigator::showRow(int row)
{
    showingOnly_ = true;
    moveTo(row);
    showingOnly_ = false;
}

void DataNavigator::followGrid()
{
    syncCursor(grid_->currentIndex().row());
}

void DataNavigator::first() { moveTo(0); }
void DataNavigator::prior() { moveTo(grid_->currentIndex().row() - 1); }
void DataNavigator::next() { moveTo(grid_->currentIndex().row() + 1); }
void DataNavigator::last() { moveTo(model_->rowCount() - 1); }

void DataNavigator::insert()
{
    if (model_->insertPending())
        moveTo(model_->editRow());
}

void DataNavigator::remove()
{
    const int row = grid_->currentIndex().row();
    if (row < 0 || (model_->state() != TableModel::State::Insert && !confirmDelete_()))
        return;
    model_->removeStoredRow(row);
}

void DataNavigator::edit()
{
    model_->beginEdit(grid_->currentIndex().row());
}

void DataNavigator::post()
{
    model_->post();
}

void DataNavigator::cancel()
{
    model_->cancel();
}

void DataNavigator::updateButtons()
{
    const bool browsing = model_->state() == TableModel::State::Browse;
    const int rows = model_->rowCount();
    const int row = grid_->currentIndex().row();
    const auto enable = [this](Button b, bool on) {
        if (buttons_[b])
            buttons_[b]->setEnabled(on);
    };
    enable(First, rows > 0 && row != 0);
    enable(Prior, rows > 0 && row > 0);
    enable(Next, rows > 0 && row < rows - 1);
    enable(Last, rows > 0 && row != rows - 1);
    enable(Insert, model_->view().isOpen());
    enable(Delete, rows > 0);
    enable(Edit, browsing && rows > 0);
    enable(Post, !browsing);
    enable(Cancel, !browsing);
}

} // namespace nimbra::app
