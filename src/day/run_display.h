// What a run changes on the window besides the shell's stage label, checklist
// and progress bar: the caption of the start/stop button, the checklist as a
// whole, the note under the forecast grid, the keyboard focus and the
// forecast page's view. The main window implements it; the run sequence
// knows no widget.
#pragma once

#include <string>
#include <string_view>

namespace nimbra::day {

class RunDisplay {
public:
    virtual ~RunDisplay() = default;

    // The caption of the start/stop button ("Пуск" or "Стоп").
    virtual std::string startCaption() const = 0;
    virtual void setStartCaption(std::string_view caption) = 0;
    // Clears every item of the stage checklist.
    virtual void clearStageTicks() = 0;
    // Clears the note under the forecast grid of "Прогноз".
    virtual void clearForecastNote() = 0;
    // Gives the keyboard focus to the bottom tabs (a run's start).
    virtual void focusBottomTabs() = 0;
    // Shows or hides the forecast page's view on "Погода".
    virtual void setForecastViewVisible(bool visible) = 0;
};

} // namespace nimbra::day
