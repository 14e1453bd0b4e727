// Keeps the cells of a grid sized so that they share the grid's client area
// evenly, whenever the grid is resized or its model changes shape.
#pragma once

#include "app/layout_rules.h"

#include <QObject>

class QTableView;

namespace nimbra::app {

class GridFitter : public QObject {
public:
    using Rule = CellSize (*)(int clientWidth, int clientHeight, int columns, int rows);

    // Installs itself on the grid (and follows model changes); owned by the grid.
    static void install(QTableView* grid, Rule rule);

    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridFitter(QTableView* grid, Rule rule);
    void followModel();

    QTableView* grid_;
    Rule rule_;
};

} // namespace nimbra::app
