// The shared state of a program run: the fields the shell, the run sequence,
// the distribution and the mail robot read and set. Touched only on the
// user-interface thread; owned by the shell.
#pragma once

#include <cstdint>
#include <string>

namespace nimbra::program {

struct RunState {
    bool AutorunSwitch = false;    // /AUTORUN given
    bool GetHtmlSwitch = false;    // /GETHTML given
    bool MailRobotSwitch = false;  // /MAILROBOT given
    int DayNumber = 1;             // weekday of the run's start, Monday 1 ... Sunday 7
    bool RepeatMode = false;       // the repeat pass is running
    bool StopRequested = false;    // the operator asked to stop the distribution
    bool SendStarted = false;      // a transmission was started and its finish is awaited
    int SendAttempts = 0;          // failed attempts to the current subscriber
    int RunAttempts = 0;           // runs started since last cleared
    bool DownloadHandled = false;  // the download-finished step has run for this run
    std::string SavedForecastFile; // a saved forecast page to parse instead of the browser's
    std::uint32_t DialConnection = 0; // the dial-up connection being held
    int SelectedColumn = -1;       // subscriber-grid column last clicked; -1 none
    std::string ForecastTown;      // town name read from the forecast page title

    // Beyond the original state: the unattended day.
    bool Unattended = false;       // the start timer began the run (autorun, /AUTORUN, /GETHTML): nobody answers
    bool DayFailed = false;        // a stage of an unattended run failed; the program exits with status 1
    int NotAfter = -1;             // --not-after: minutes after midnight after which an unattended run calls nobody
};

} // namespace nimbra::program
