// The tab "Прогноз": the heading of the forecast over the forecast grid (left,
// editable) and the phrase grid (right, read-only), and a label at the bottom.
// The forecast stages own the grids' contents, captions included.
#pragma once

#include <QWidget>

class QLabel;
class QTableView;

namespace nimbra::app {

class ForecastTab : public QWidget {
public:
    explicit ForecastTab(QWidget* parent = nullptr);

    QLabel* title() const { return title_; }          // the forecast heading
    QTableView* forecastGrid() const { return forecastGrid_; }
    QTableView* phraseGrid() const { return phraseGrid_; }
    QLabel* bottomLabel() const { return bottom_; }   // "Утром и вечером"

private:
    QLabel* title_;
    QTableView* forecastGrid_;
    QTableView* phraseGrid_;
    QLabel* bottom_;
};

} // namespace nimbra::app
