// The forecast acquisition stages as a day's run calls them, after the download
// wait: read the currency rates, extract the forecast table, prepare the
// forecast (with the currency block). Each reports through the operator log and
// fills the data objects of ForecastState that the tabs show.
//
// What the run sequence itself does around them: tick "Парсинг прогноза" when
// extractForecast() returns true; on false restore the start button and offer a
// restart; tick "Подготовка прогноза" after prepareForecast(), which may throw
// ForecastDateError (the run stops with that message).
#pragma once

#include "currency_log.h"
#include "deviation.h"
#include "document_text.h"
#include "forecast_preparation.h"
#include "observable.h"
#include "saved_pages.h"
#include "string_grid.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbra {
class LogSink;
}

namespace nimbra::forecast {

// A page view as the stages see it.
class DocumentSource {
public:
    virtual ~DocumentSource() = default;
    virtual void stopLoading() = 0;
    // What the view holds now, also while loading or after a failure (then its
    // error text). Throws NoDocumentError when it has never loaded anything.
    virtual PageDocument currentDocument() const = 0;
};

class NoDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows the stage label under the progress bar and lets pending events run.
class StageDisplay {
public:
    virtual ~StageDisplay() = default;
    virtual void showStage(std::string_view label) = 0;
};

// The data the stages produce and the tabs "Прогноз" and "Курс валют" show.
struct ForecastState {
    StringGrid forecastGrid{5, 6};
    StringGrid phraseGrid = phraseGridWithCaptions();
    ObservedText heading;                   // the caption above the grids
    StringGrid currencyGrid{6, 6};
};

// Fields of the run that the stages share with the rest of it; in the program
// the shell's run state owns them.
struct ForecastRunFields {
    std::string& savedForecastFile; // SavedForecastFile: a saved page (full path) parsed instead of the view's
    std::string& forecastTown;      // ForecastTown: set by the extraction, used in the heading
};

struct ForecastStageSettings {
    std::string parsingSearch = "<td><h1>Погода в "; // main/ParsingSearch
    int parseTableEnd = 3;                             // main/ParseTableEnd, 1..16
    bool deviate = false;                              // misc/Deviate
};

struct CurrencyStageSettings {
    std::string parsingSearch = "Центральный банк Российской Федерации установил с"; // Currency/ParsingSearch
    int parseTableEnd = 4;                                                            // Currency/ParseTableEnd
};

class ForecastStages {
public:
    ForecastStages(ForecastState& state, ForecastRunFields run, LogSink& log, std::filesystem::path programFolder);

    void setDisplay(StageDisplay* display) { display_ = display; }
    // The currency log the rates go to and the block reads (the `Curr` table).
    void setCurrencyLog(CurrencyLog* currencyLog) { currencyLog_ = currencyLog; }
    // Deviate's generator is seeded from the system at construction; tests fix it.
    void seedDeviation(std::uint32_t seed) { deviation_ = SeededDeviation(seed); }

    // Reads the rates table of the currency view into the currency grid and
    // appends one `Curr` row per currency. Never throws: every failure is
    // logged and gives false, so a run always goes on.
    bool readCurrencyRates(DocumentSource& currencyView, const CurrencyStageSettings& settings,
                           const SourcePageSaving& saving);

    // Extracts the forecast table of the forecast view (or of the saved file
    // recorded in savedForecastFile, which it clears) into the forecast grid
    // and sets the town.
    // False, with the reason in the log, when the table is not there or the
    // page cannot be had.
    bool extractForecast(DocumentSource& forecastView, const ForecastStageSettings& settings,
                         const SourcePageSaving& saving);

    // Rewrites the forecast grid, fills the phrase grid and the heading, then
    // builds the currency block. Throws ForecastDateError for a date cell
    // without a date, and the currency log's errors.
    void prepareForecast(const ForecastStageSettings& settings);

    // Builds the currency block alone (also the last step of prepareForecast).
    void buildCurrencyBlock();

    // The bare name of the newest saved forecast covering today, or empty.
    std::string findSavedForecast() const;
    // Records a saved forecast file (in the program folder) for the next extraction.
    void useSavedForecast(std::string_view fileName);

private:
    void show(std::string_view label);
    bool storeCurrencyRows(int rateDay);

    ForecastState& state_;
    ForecastRunFields run_;
    LogSink& log_;
    std::filesystem::path programFolder_;
    StageDisplay* display_ = nullptr;
    CurrencyLog* currencyLog_ = nullptr;
    SeededDeviation deviation_;
};

// The fetch time of a currency fetch: "YYYY-MM-DD hh:mm:ss".
std::string fetchTimeText(const DateTime& at);

} // namespace nimbra::forecast
