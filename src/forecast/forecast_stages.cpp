/*
 * Runs the forecast acquisition stages of a run: reading the currency page into the currency grid
 * and currency log, extracting the forecast table from the view or from a saved page, and
 * preparing the heading, phrase grid and currency block. Each stage shows its label through the
 * optional display and writes it to the log. The stages share the ForecastState grids and two run
 * fields. savedForecastFile is used up by extractForecast. forecastTown is set by extractForecast
 * and read by prepareForecast, so extraction must run before preparation.
 */
#include "forecast_stages.h"

#include "byte_text.h"
#include "common/clock.h"
#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "currency_block.h"
#include "currency_page.h"
#include "forecast_extraction.h"
#include "stage_texts.h"

#include <cstdio>

namespace nimbra::forecast {

namespace fs = std::filesystem;

namespace {

// The current year as four digits, handed to the forecast extraction along with the page.
std::string yearText(const DateTime& at)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", at.year);
    return text;
}

} // namespace

// Every field is zero padded, so the text is always 19 characters long: month 3 becomes "03" and
// hour 9 becomes "09".
std::string fetchTimeText(const DateTime& at)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day, at.hour, at.minute,
                  at.second);
    return text;
}

ForecastStages::ForecastStages(ForecastState& state, ForecastRunFields run, LogSink& log, fs::path programFolder)
    : state_(state), run_(run), log_(log), programFolder_(std::move(programFolder)), deviation_(SeededDeviation::freshSeed())
{
}

// The display stays null until setDisplay() is called, so the label may only be logged; it is
// logged in every case.
void ForecastStages::show(std::string_view label)
{
    if (display_)
        display_->showStage(label);
    log_.writeLog(label);
}

bool ForecastStages::readCurrencyRates(DocumentSource& currencyView, const CurrencyStageSettings& settings,
                                       const SourcePageSaving& saving)
{
    show(texts::currencyParsing);
    // NoDocumentError from currentDocument(), and any error from saving or parsing, lands in the
    // catch below and becomes false.
    try {
        currencyView.stopLoading();
        const std::string page = documentText(currencyView.currentDocument());
        saveSourcePage(page, SourcePage::Currency, programFolder_, saving, log_);

        const CurrencyTable table = parseCurrencyPage(page, cp(settings.parsingSearch), settings.parseTableEnd);
        if (!table.ok) {
            if (!table.failure.empty())
                log_.writeLog(table.failure);
            return false;
        }
        if (table.overflowed)
            log_.writeLog(texts::currencyStoreOverflow);
        // The grid must be stored first because storeCurrencyRows() reads its rows from
        // state_.currencyGrid; the result of that call is ignored, so unreadable rows never fail
        // the stage.
        state_.currencyGrid = table.grid;
        storeCurrencyRows(dayNumber(table.rateDate.year, table.rateDate.month, table.rateDate.day));
        log_.writeLog(texts::currencyParsed);
        return true;
    } catch (const std::exception& e) {
        log_.writeLog(std::string("Ошибка при чтении курса валют: ") + e.what());
        return false;
    }
}

// All rows share one fetch time. Returns false when there is no currency log, or when at least one
// row's count or rate cannot be parsed.
bool ForecastStages::storeCurrencyRows(int rateDay)
{
    if (!currencyLog_)
        return false;
    const std::string getAt = fetchTimeText(now());
    bool all = true;
    for (const auto& row : currencyRows(state_.currencyGrid)) {
        const auto numb = parseWholeNumber(row.numb);
        const auto curr = parseMoney(row.curr);
        if (!numb || !curr) {
            // One unreadable row does not cost the others their place in the log.
            log_.writeLog("Курс валюты " + row.kodeC + " не записан: \"" + row.numb + "\" или \"" + row.curr
                          + "\" не число");
            all = false;
            continue;
        }
        currencyLog_->append({getAt, rateDay, row.kodeN, row.kodeC, *numb, *curr, row.valName});
    }
    return all;
}

bool ForecastStages::extractForecast(DocumentSource& forecastView, const ForecastStageSettings& settings,
                                     const SourcePageSaving& saving)
{
    show(texts::forecastParsing);
    // The saved file name is taken and cleared before anything can fail, so it is used for one
    // extraction at most, even if that extraction throws.
    const std::string savedFile = std::exchange(run_.savedForecastFile, {});
    try {
        forecastView.stopLoading();
        std::string page;
        if (!savedFile.empty()) {
            log_.writeLog(std::string(texts::loadingSavedForecast) + savedFile);
            page = readPageFile(savedFile);
        } else {
            page = documentText(forecastView.currentDocument());
        }
        // The town is set before the table is checked, so a failed extraction still replaces it.
        run_.forecastTown = forecastTown(page);
        saveSourcePage(page, SourcePage::Forecast, programFolder_, saving, log_);

        const ForecastTable table =
            extractForecastTable(page, cp(settings.parsingSearch), settings.parseTableEnd, yearText(now()));
        if (!table.ok) {
            log_.writeLog(table.failure);
            return false;
        }
        if (table.overflowed)
            log_.writeLog(texts::forecastStoreOverflow);
        state_.forecastGrid = table.grid;
        log_.writeLog(texts::forecastParsed);
        return true;
    } catch (const std::exception& e) {
        log_.writeLog(std::string("Ошибка при парсинге прогноза: ") + e.what());
        return false;
    }
}

void ForecastStages::prepareForecast(const ForecastStageSettings& settings)
{
    // Deviation is passed only when the setting is on. It points to the member generator, whose
    // state carries over between calls.
    const PreparationInput input{run_.forecastTown, settings.deviate ? &deviation_ : nullptr, now()};
    // set() notifies the heading's listeners, so the label refreshes after every preparation.
    state_.heading.set(nimbra::forecast::prepareForecast(state_.forecastGrid, state_.phraseGrid, input));
    buildCurrencyBlock();
}

// Does nothing until a currency log has been set.
void ForecastStages::buildCurrencyBlock()
{
    if (currencyLog_)
        nimbra::forecast::buildCurrencyBlock(*currencyLog_, state_.currencyGrid);
}

std::string ForecastStages::findSavedForecast() const
{
    return nimbra::forecast::findSavedForecast(programFolder_, now());
}

void ForecastStages::useSavedForecast(std::string_view fileName)
{
    // The bare file name is joined to the program folder; the next extractForecast() reads this
    // path and clears it.
    run_.savedForecastFile = (programFolder_ / fs::path(std::string(fileName))).string();
}

} // namespace nimbra::forecast
