#include "forecast_acquisition.h"

#include "app/page_tab.h"
#include "app/program_folder.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/tabs/currency_tab.h"
#include "app/tabs/forecast_tab.h"
#include "forecast/curr_table.h"
#include "forecast/web/page_event_log.h"
#include "forecast/web/page_view.h"
#include "forecast/web/page_view_widget.h"
#include "forecast/web/string_grid_model.h"

#include <QLabel>
#include <QMainWindow>
#include <QTableView>

namespace nimbra::app {

using namespace nimbra::forecast;

ForecastAcquisition::ForecastAcquisition(Shell& shell, QMainWindow& window, const Tabs& tabs)
    : QObject(&window),
      shell_(shell),
      window_(window),
      stages_(std::make_unique<ForecastStages>(
          state_, ForecastRunFields{shell.runState().SavedForecastFile, shell.runState().ForecastTown}, shell,
          shell.folder().root())),
      weatherView_(new PageView(QStringLiteral("WebBrowser1"), this)),
      currencyView_(new PageView(QStringLiteral("WebBrowser2"), this))
{
    stages_->setDisplay(this);
    for (PageView* view : {weatherView_, currencyView_}) {
        logPageEvents(*view, shell_);
        connect(view, &PageView::beforeNavigate, this, &ForecastAcquisition::bringUpMinimizedWindow);
    }
    weatherWidget_ = new PageViewWidget(*weatherView_);
    tabs.weather->setView(weatherWidget_);
    tabs.currencyPage->setView(new PageViewWidget(*currencyView_));

    // The tabs' grids show the stages' data; the operator may correct the
    // forecast grid and the currency grid before the fax is drawn.
    tabs.forecast->forecastGrid()->setModel(new StringGridModel(state_.forecastGrid, true, tabs.forecast));
    tabs.forecast->phraseGrid()->setModel(new StringGridModel(state_.phraseGrid, false, tabs.forecast));
    tabs.currency->grid()->setModel(new StringGridModel(state_.currencyGrid, true, tabs.currency));
    QLabel* heading = tabs.forecast->title();
    headingListener_ = state_.heading.addListener(
        [this, heading] { heading->setText(QString::fromStdString(state_.heading.text())); });
}

ForecastAcquisition::~ForecastAcquisition()
{
    state_.heading.removeListener(headingListener_);
}

void ForecastAcquisition::useCurrencyTable(data::Database& database, data::TableView* view)
{
    currTable_ = std::make_unique<CurrTable>(database, view);
    stages_->setCurrencyLog(currTable_.get());
}

void ForecastAcquisition::showStage(std::string_view label)
{
    shell_.setStage(label);
    shell_.processPendingEvents();
}

// The first navigation of a run brings a minimized window up, maximized.
void ForecastAcquisition::bringUpMinimizedWindow()
{
    if (!window_.isMinimized())
        return;
    window_.setWindowState((window_.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    shell_.processPendingEvents();
}

ForecastStageSettings ForecastAcquisition::forecastSettings() const
{
    const Settings& s = shell_.settings();
    return {s.main.ParsingSearch, s.main.ParseTableEnd, s.misc.Deviate};
}

SourcePageSaving ForecastAcquisition::saving() const
{
    const Settings& s = shell_.settings();
    return {s.misc.SaveNativeInfo, shell_.runState().GetHtmlSwitch, s.mailRobot.Active, s.mailRobot.SendNativeInfo};
}

void ForecastAcquisition::beginLoading()
{
    const Settings& s = shell_.settings();
    weatherView_->navigate(QString::fromStdString(s.main.Url));
    currencyView_->navigate(QString::fromStdString(s.currency.Url));
}

void ForecastAcquisition::stopForecastView()
{
    weatherView_->stopLoading();
}

void ForecastAcquisition::setForecastViewVisible(bool visible)
{
    weatherWidget_->setVisible(visible);
}

void ForecastAcquisition::clearHeading()
{
    state_.heading.set({});
}

bool ForecastAcquisition::readCurrencyRates()
{
    const Settings& s = shell_.settings();
    return stages_->readCurrencyRates(*currencyView_, {s.currency.ParsingSearch, s.currency.ParseTableEnd}, saving());
}

bool ForecastAcquisition::extractForecast()
{
    return stages_->extractForecast(*weatherView_, forecastSettings(), saving());
}

void ForecastAcquisition::prepareForecast()
{
    stages_->prepareForecast(forecastSettings());
}

std::string ForecastAcquisition::findSavedForecast() const
{
    return stages_->findSavedForecast();
}

void ForecastAcquisition::useSavedForecast(const std::string& fileName)
{
    stages_->useSavedForecast(fileName);
}

} // namespace nimbra::app
