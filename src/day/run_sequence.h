// The run sequence: one day's job from the start button to the end of the
// distribution. It owns the start/stop caption, the stage label and checklist,
// the download wait and the questions between the stages; the stages
// themselves (dial-up, pages, currency, parsing, preparation, fax page,
// distribution, report, mail) belong to their own classes and are reached
// through the window's parts and the hooks below.
//
// The states of a run, and what moves it on:
//   Idle --button/start timer/restart--> AskStart --Yes--> Connecting
//   Connecting (dial, eleventh start: saved page) --> Waiting (download timer)
//   Waiting --timer--> Processing (hang up, currency, parse, prepare, fax page)
//   Processing --parse failed--> AskRestart --Yes--> AskStart
//   Processing --page ready--> AskQuit (/GETHTML) or AskDistribute
//   AskDistribute --Yes--> MainPass --list ends--> RepeatPass --ends--> Closing
//   MainPass/RepeatPass --stop confirmed--> Closing --> Idle or Ended (autorun)
// The button reads "Стоп" from AskStart's Yes until a run is declined, fails
// or ends; pressing it then only resets the caption and the attempt counter.
#pragma once

#include <functional>
#include <string>

class QTimer;

namespace nimbra::program {
class Shell;
}

namespace nimbra::day {

class DayTables;
class ForecastAcquisition;
class RunDisplay;

class RunSequence {
public:
    struct Parts {
        program::Shell& shell;
        ForecastAcquisition& forecast;
        DayTables& data;
        RunDisplay& display;        // start/stop caption, checklist, forecast note, focus
        QTimer& downloadTimer;
    };
    // What the run calls in the other stages and in the window.
    struct Hooks {
        std::function<void(const std::string& name)> dialInternet;
        std::function<void()> hangUpInternet;
        std::function<void()> drawFaxPage;        // the page, its copies and "Fax.$$$"
        std::function<void()> startDistribution;  // a pass over the subscribers
        std::function<void()> processCurrent;     // go on from the current subscriber
        std::function<void()> runMailSession;
        std::function<void()> closeWindow;
        std::function<void()> closeFaxPort;
        // "Продолжить рассылку": the operator's confirmation (no time limit).
        std::function<bool(const std::string& question)> confirm;
    };

    RunSequence(Parts parts, Hooks hooks);

    static constexpr const char* kStartCaption = "Пуск";
    static constexpr const char* kStopCaption = "Стоп";

    // The start/stop button, the start timer and the restart after a parsing failure.
    void StartRun();
    // The end of the download wait (the download timer, or a saved page loaded).
    void DownloadFinished();
    // After the main pass: starts the repeat pass; after the repeat pass or a
    // confirmed stop: closes the run (report, copies, mail, autorun close).
    void FinishDistribution();

    // Menu "Режим повтора по неразосланым".
    void StartRepeatPass();
    // Menu "Продолжить рассылку".
    void ContinueDistribution();
    // Menu "Аварийный поиск в сохранённом".
    void EmergencySearchSaved();

    bool isRunning() const;

private:
    void setCaption(const char* caption);
    void enableSubscriberGrid();
    // Copies a table of the program folder into the outgoing folder as
    // "<stamp> <suffix>", replacing a file of that name.
    void copyToOutbox(const char* table, const char* suffix);
    void loadSavedForecast(const std::string& fileName);

    Parts p_;
    Hooks hooks_;
};

} // namespace nimbra::day
