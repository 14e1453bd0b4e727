// Turning the extracted forecast grid into what the fax prints: the forecast
// heading and the phrase grid (eight time slots of seven short lines). The
// columns are found by what their texts look like; the forecast grid is
// rewritten in place (empty header row, cleaned cells, at most nine rows and
// nine columns), so the tab shows the state the phrases were taken from.
#pragma once

#include "common/clock.h"
#include "string_grid.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbra::forecast {

class Deviation;

// A date cell without a date and hour at the expected characters.
class ForecastDateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lines of the phrase grid (rows) for each slot (columns 1 to 8).
enum PhraseLine { SlotLabel, Cloudiness, Precipitation, Temperature, Wind, Pressure, Humidity, PhraseLines };

// The phrase grid as start-up leaves it: line titles in column 0, four
// placeholder slot labels in row 0.
StringGrid phraseGridWithCaptions();

struct PreparationInput {
    std::string_view town;         // ForecastTown (UTF-8)
    Deviation* deviation = nullptr; // null: the setting Deviate is off
    DateTime now;                   // slots that began before it are dropped
};

// Rewrites `forecastGrid`, fills columns 1 to 8 of `phraseGrid` (10 columns)
// and returns the forecast heading. Throws ForecastDateError when a date cell
// it needs does not hold a date.
std::string prepareForecast(StringGrid& forecastGrid, StringGrid& phraseGrid, const PreparationInput& input);

// One wind cell of the forecast grid as the phrase grid shows it: direction,
// speed and " м/с" (Windows-1251 in and out). Exposed for tests.
std::string rewriteWindCell(std::string cell);

} // namespace nimbra::forecast
