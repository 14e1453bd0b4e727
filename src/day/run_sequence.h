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
//
// An unattended run (begun by the start timer: nobody is at the window)
// always reaches its end: a stage that fails is logged, marks the day as
// failed, and the run goes on to FinishDistribution's closing steps, whose
// questions take their defaults. One that starts after the --not-after time
// calls nobody and closes the program.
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
    // Menu "Запустить Mail Robot": during a distribution the session waits
    // until the distribution has ended.
    void RequestMailSession();

    bool isRunning() const;
    // From the start of a pass until the run's closing steps.
    bool isDistributing() const { return distributing_; }

private:
    void setCaption(const char* caption);
    void enableSubscriberGrid();
    // Copies a table of the program folder into the outgoing folder as
    // "<stamp> <suffix>", replacing a file of that name.
    void copyToOutbox(const char* table, const char* suffix);
    void loadSavedForecast(const std::string& fileName);
    // Runs a stage. With the operator at the window an error goes on to the
    // window as it always did; in an unattended run it is logged, fails the
    // day, and false is returned, so that the caller takes the run to its end.
    bool stage(const char* name, const std::function<void()>& step);
    // The end of an unattended run whose stage failed: no more passes, the
    // report of the calls made and the closing steps.
    void endAfterFailure();
    // A pass over the subscribers, main or repeat as RepeatMode says.
    void startPass();
    // True (after logging it) when an unattended run starts past --not-after.
    bool tooLateToCall();

    Parts p_;
    Hooks hooks_;
    bool distributing_ = false;
    bool mailRequested_ = false;  // asked for from the menu during a distribution
};

} // namespace nimbra::day
