// The tab "Прогноз": the heading of the forecast over the forecast grid (left,
// editable) and the phrase grid (right, read-only), and a label at the bottom.
// The forecast stages fill them.
#pragma once

#include <QWidget>

class QLabel;
class QStandardItemModel;
class QTableView;

namespace nimbra::app {

// Captions of the phrase grid: row 0 of columns 1 to 4, and column 0 of rows 1 to 6.
inline constexpr const char* kPhraseColumnCaptions[] = {"День", "Ночь", "След. день", "След. ночь"};
inline constexpr const char* kPhraseRowCaptions[] = {"Облачность", "Осадки", "Температура",
                                                     "Ветер",      "Давление", "Влажность"};

class ForecastTab : public QWidget {
public:
    explicit ForecastTab(QWidget* parent = nullptr);

    QLabel* title() const { return title_; }          // the forecast heading
    QTableView* forecastGrid() const { return forecastGrid_; }
    QTableView* phraseGrid() const { return phraseGrid_; }
    QLabel* bottomLabel() const { return bottom_; }   // "Утром и вечером"

    // Writes the captions into the phrase grid: 7 rows of 9 columns (the
    // caption column and eight time slots), row 0 and column 0 being captions.
    void writePhraseCaptions();
    QStandardItemModel* phraseModel() const { return phrases_; }

private:
    QLabel* title_;
    QTableView* forecastGrid_;
    QTableView* phraseGrid_;
    QLabel* bottom_;
    QStandardItemModel* phrases_;
};

} // namespace nimbra::app
