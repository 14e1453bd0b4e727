// A tab built around one table grid: optionally a title, a navigator bar, a
// refresh button and a search box above it. The data layer binds a model to
// the grid, puts its navigator into navigatorBar() and enables the refresh
// button and the search box once it drives them.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace nimbra::app {

class GridTab : public QWidget {
public:
    struct Parts {
        QString title{};        // a caption over the grid, when not empty
        bool navigator = false; // a bar for the table navigator
        bool refresh = false;   // a refresh button
        bool search = false;    // "поиск:" and a search box
        bool readOnly = false;  // the grid is never edited
    };

    GridTab(const Parts& parts, QWidget* parent = nullptr);

    QTableView* grid() const { return grid_; }
    QLabel* title() const { return title_; }               // nullptr without a title
    QWidget* navigatorBar() const { return navigator_; }   // nullptr without a navigator
    QPushButton* refreshButton() const { return refresh_; } // nullptr without one
    QLineEdit* searchBox() const { return search_; }       // nullptr without one

private:
    QTableView* grid_;
    QLabel* title_ = nullptr;
    QWidget* navigator_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLineEdit* search_ = nullptr;
};

} // namespace nimbra::app
