// The forecast acquisition of a day's run: the two page views ("WebBrowser1"
// for the forecast, "WebBrowser2" for the currency rates), the forecast
// heading, forecast grid, phrase grid and currency grid, and the stages a
// day's run calls, with the live settings and the run state's fields. The
// window shows the views and grids on its tabs.
//
// What the run sequence calls, in a run's order:
//   StartRun:         stopForecastView(); clearHeading();
//                     after ten attempts findSavedForecast(), the question,
//                     useSavedForecast() and DownloadFinished(); then
//                     beginLoading() and the download timer
//   DownloadFinished: stopForecastView(); readCurrencyRates() (never throws;
//                     refresh the currency log view after it);
//                     extractForecast(): on true tick "Парсинг прогноза", on
//                     false restore the start button and the subscriber grid
//                     and offer the restart; prepareForecast() (throws
//                     ForecastDateError for a forecast without dates)
#pragma once

#include "forecast/forecast_stages.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace nimbra::data {
class Database;
class TableView;
}

namespace nimbra::forecast {
class CurrTable;
class PageView;
}

namespace nimbra::program {
class Shell;
}

namespace nimbra::day {


class ForecastAcquisition : public QObject, private forecast::StageDisplay {
    Q_OBJECT
public:
    ForecastAcquisition(program::Shell& shell, QObject* parent = nullptr);
    ~ForecastAcquisition() override;

    // Navigates "WebBrowser1" to the forecast address and "WebBrowser2" to the
    // currency address, exactly as configured.
    void beginLoading();
    void stopForecastView();
    void clearHeading();

    bool readCurrencyRates();
    bool extractForecast();
    void prepareForecast();

    // The newest saved forecast covering today (bare name), or empty; throws
    // when a saved file cannot be read.
    std::string findSavedForecast() const;
    // Records a saved forecast of the program folder for the next extraction.
    void useSavedForecast(const std::string& fileName);

    // The `Curr` table the rates go to (through the currency log view) and the
    // currency block reads; set once the tables are prepared.
    void useCurrencyTable(data::Database& database, data::TableView* view);

    forecast::PageView& weatherView() const { return *weatherView_; }
    forecast::PageView& currencyView() const { return *currencyView_; }
    forecast::ForecastState& state() { return state_; }
    forecast::ForecastStages& stages() { return *stages_; }

signals:
    // The forecast heading has a new text.
    void headingChanged(const QString& text);

private:
    void showStage(std::string_view label) override;
    forecast::ForecastStageSettings forecastSettings() const;
    forecast::SourcePageSaving saving() const;

    program::Shell& shell_;
    forecast::ForecastState state_;
    std::unique_ptr<forecast::ForecastStages> stages_;
    std::unique_ptr<forecast::CurrTable> currTable_;
    forecast::PageView* weatherView_;
    forecast::PageView* currencyView_;
    int headingListener_ = 0;
};

} // namespace nimbra::day
