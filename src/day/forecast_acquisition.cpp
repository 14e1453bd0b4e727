#include "forecast_acquisition.h"

#include "forecast/curr_table.h"
#include "forecast/web/page_event_log.h"
#include "forecast/web/page_view.h"
#include "program/program_folder.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

namespace nimbra::day {

using program::Settings;
using program::Shell;

using namespace nimbra::forecast;

ForecastAcquisition::ForecastAcquisition(Shell& shell, QObject* parent)
    : QObject(parent),
      shell_(shell),
      stages_(std::make_unique<ForecastStages>(
          state_, ForecastRunFields{shell.runState().SavedForecastFile, shell.runState().ForecastTown}, shell,
          shell.folder().root())),
      weatherView_(new PageView(QStringLiteral("WebBrowser1"), this)),
      currencyView_(new PageView(QStringLiteral("WebBrowser2"), this))
{
    stages_->setDisplay(this);
    for (PageView* view : {weatherView_, currencyView_})
        logPageEvents(*view, shell_);
    headingListener_ = state_.heading.addListener(
        [this] { emit headingChanged(QString::fromStdString(state_.heading.text())); });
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

} // namespace nimbra::day
