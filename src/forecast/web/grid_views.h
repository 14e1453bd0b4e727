// The grids on the tabs "Прогноз" and "Курс валют": table views over the
// forecast stages' data objects.
#pragma once

#include <QTableView>
#include <QWidget>

class QLabel;

namespace nimbra::forecast {

class StringGrid;
class StringGridModel;
struct ForecastState;

// A string grid as the form shows one: no headers, plain cells.
class StringGridView : public QTableView {
    Q_OBJECT
public:
    StringGridView(StringGrid& grid, bool editable, QWidget* parent = nullptr);
    StringGridModel* gridModel() const { return model_; }

private:
    StringGridModel* model_;
};

// The tab "Прогноз": the forecast heading, the phrase grid (read-only, seven
// rows of 24 pixels, one column per ninth of its width) and the forecast grid,
// which the operator may edit before the fax is drawn.
class ForecastGridsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ForecastGridsPanel(ForecastState& state, QWidget* parent = nullptr);
    ~ForecastGridsPanel() override;

    QLabel* headingLabel() const { return heading_; }
    StringGridView* phraseGridView() const { return phrases_; }
    StringGridView* forecastGridView() const { return forecast_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPhraseColumns();

    ForecastState& state_;
    QLabel* heading_;
    StringGridView* phrases_;
    StringGridView* forecast_;
    int headingListener_;
};

} // namespace nimbra::forecast
