// The navigator bar of a data grid: first, prior, next, last and, for an
// editable grid, insert, delete (after confirmation), edit, post and cancel.
// The buttons move the view's cursor and the grid's current row together;
// a grid that moves to another row posts the row being edited, as data grids do.
#pragma once

#include <QWidget>

#include <functional>

class QTableView;
class QToolButton;

namespace nimbra::app {

class TableModel;

class DataNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel };

    // Navigation buttons only for a read-only model; all nine otherwise.
    DataNavigator(QTableView* grid, TableModel* model, QWidget* parent = nullptr);

    QToolButton* button(Button b) const { return buttons_[b]; }
    // Asks "Удалить запись?" before a delete; tests may answer for the operator.
    void setDeleteConfirmation(std::function<bool()> confirm) { confirmDelete_ = std::move(confirm); }

    void first();
    void prior();
    void next();
    void last();
    void insert();
    void remove();
    void edit();
    void post();
    void cancel();

    // Makes `row` the grid's current row and leaves the view's cursor where
    // it is (a distribution shows whom it calls while its grid is locked).
    void showRow(int row);
    // Puts the view's cursor on the grid's current row again.
    void followGrid();

private:
    void moveTo(int row);
    void syncCursor(int row);
    void updateButtons();

    QTableView* grid_;
    TableModel* model_;
    QToolButton* buttons_[Cancel + 1] = {};
    std::function<bool()> confirmDelete_;
    bool showingOnly_ = false; // the grid's row changes without the cursor
};

} // namespace nimbra::app
