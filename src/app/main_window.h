// The main window: it owns the live settings, the run state, the operator log
// and every tab, runs the start-up and the close handler, and is the Shell
// through which the stages talk to the operator and the RunDisplay a run
// changes (main_window_shell.cpp).
#pragma once

#include "app/settings_binder.h"
#include "day/dialup_profiles.h"
#include "day/run_display.h"
#include "program/operator_log.h"
#include "program/program_folder.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/settings_file.h"
#include "program/shell.h"

#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QTabWidget;

namespace nimbra::fax {
class QtExecutor;
}

namespace nimbra::day {
class FaxPageStage;
class ForecastAcquisition;
class InternetConnection;
class MailSession;
class RunSequence;
}

namespace nimbra::distribution {
class Distribution;
}

namespace nimbra::app {

class CallLogTab;
class CommandsTab;
class DataController;
class CurrencyLogTab;
class CurrencyTab;
class FaxStatusWindow;
class ForecastTab;
class InfoLinesTab;
class IntroTab;
class LogTab;
class MailRobotTab;
class PageTab;
class PreviewPanel;
class ReportTab;
class SettingsTab;
class StagePanel;
class TimedPrompt;
class TownsTab;
class UsersTab;

class MainWindow : public QMainWindow, public program::Shell, public day::RunDisplay {
    Q_OBJECT
public:
    struct Options {
        std::filesystem::path home;              // the program folder
        std::vector<std::string> arguments;      // looked at for /AUTORUN, /GETHTML, /MAILROBOT
        std::filesystem::path keyFile = program::PasswordVault::defaultKeyFile();
        std::filesystem::path peersFolder = day::kPppPeersFolder;
        bool logToStderr = false;                // every log line also to standard error (UTF-8)
        int notAfter = -1;                       // --not-after: minutes after midnight; -1 none
    };

    // Builds the window and runs the start-up; the start timer fires one
    // second after the event loop starts.
    explicit MainWindow(Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shell.
    void writeLog(std::string_view text) override;
    void writeLogPlain(std::string_view text) override;
    program::Answer AskTimed(const program::TimedQuestion& question) override;
    void setStage(std::string_view text) override;
    void tickStage(program::StageItem item, bool ticked = true) override;
    void setProgress(int position, int maximum) override;
    void setMailStatus(std::string_view text) override;
    void processPendingEvents() override;
    void showTab(program::BottomTab tab) override;
    void showTab(program::TopTab tab) override;
    program::Settings& settings() override { return settings_; }
    void settingsChanged() override { binder_.refresh(); }
    program::RunState& runState() override { return state_; }
    const program::ProgramFolder& folder() const override { return folder_; }
    bool closing() const override { return closeHandled_; }

    // RunDisplay.
    std::string startCaption() const override;
    void setStartCaption(std::string_view caption) override;
    void clearStageTicks() override;
    void clearForecastNote() override;
    void focusBottomTabs() override;
    void setForecastViewVisible(bool visible) override;

    // Entry points of the stages (the start/stop button, the start timer, the
    // menu commands and the "TEST" button lead here).
    void StartRun();
    void RunMailSession();
    void RunMailCommands(const std::vector<std::string>& lines);
    void DownloadFinished();
    void FinishDistribution();
    void ContinueDistribution();
    void StartRepeatPass();
    void EmergencySearchSaved();

    // The program's exit status once it has closed: 1 when a stage of an
    // unattended run failed (or it started too late to call), else 0.
    int exitStatus() const { return state_.DayFailed ? 1 : 0; }

    // The grid shows the subscriber being called (the distribution tells it).
    void showSubscriberBeingCalled(const std::string& phone);

    // The confirmation box of "Продолжить рассылку" (tests answer it).
    void setConfirmation(std::function<bool(const QString&)> confirm) { confirm_ = std::move(confirm); }

    // The dial-up connection around a run's download and a mail session (only
    // when "Инициировать соединение с Интернетом" is ticked): the modem's port
    // is closed first, so a modem that also dials the Internet is free.
    void DialInternet(const std::string& name);
    void HangUpInternet();

    // The stage that draws the day's fax page and makes "Fax.$$$".
    day::FaxPageStage& faxPageStage() const { return *faxPageStage_; }
    // The fax lines' calls, one row each with its Cancel button.
    FaxStatusWindow* faxStatusWindow() const { return faxStatusWindow_; }
    // The distribution over the fax lines; throws when the tables did not
    // open at start-up.
    distribution::Distribution& distribution() const;

    // An error that reached the event loop: logged and shown in a box that
    // does not block.
    void showError(const QString& text);

    // Removes the dated files older than a number of days from a folder; the
    // close handler calls it when "Удалять материалы старше" is ticked.
    void setOldMaterialRemover(std::function<void(const std::filesystem::path&, int)> remover)
    {
        oldMaterialRemover_ = std::move(remover);
    }

    const program::OperatorLog& log() const { return log_; }
    TimedPrompt* prompt() const { return prompt_; }
    StagePanel* stagePanel() const { return stagePanel_; }
    PreviewPanel* preview() const { return preview_; }
    PageTab* weatherPage() const { return weatherPage_; }
    PageTab* currencyPage() const { return currencyPage_; }
    QTabWidget* topTabs() const { return topTabs_; }
    QTabWidget* bottomTabs() const { return bottomTabs_; }
    IntroTab* introTab() const { return introTab_; }
    SettingsTab* settingsTab() const { return settingsTab_; }
    ForecastTab* forecastTab() const { return forecastTab_; }
    CurrencyTab* currencyTab() const { return currencyTab_; }
    day::ForecastAcquisition* forecast() const { return forecast_; }
    CurrencyLogTab* currencyLogTab() const { return currencyLogTab_; }
    UsersTab* usersTab() const { return usersTab_; }
    TownsTab* townsTab() const { return townsTab_; }
    CallLogTab* callLogTab() const { return callLogTab_; }
    ReportTab* reportTab() const { return reportTab_; }
    MailRobotTab* mailRobotTab() const { return mailRobotTab_; }
    CommandsTab* commandsTab() const { return commandsTab_; }
    LogTab* logTab() const { return logTab_; }
    InfoLinesTab* infoLinesTab() const { return infoLinesTab_; }
    QTimer& startTimer() { return startTimer_; }
    QTimer& downloadTimer() { return downloadTimer_; }
    QTimer& searchTimer() { return searchTimer_; }
    // The tables and their tabs: the views the stages read and write.
    DataController& data() const { return *data_; }
    // The mail robot (made on first use, once the tables' controller exists).
    day::MailSession& mailSession();

signals:
    // The close handler has run; the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void buildMenus();
    void bindSettings();
    void showForecastOnTabs();
    void wireActions();
    void startUp();
    void listDialProfiles();
    void startTimerFired();
    // Runs an event handler; an error it raises is logged and shown.
    void guarded(const std::function<void()>& handler);
    void createRunSequence();
    void createStatusWindow();
    // True (and logged) while a distribution runs.
    bool distributionRunning();
    void createDistribution();

    Options options_;
    program::ProgramFolder folder_;
    program::SettingsFile settingsFile_;
    program::Settings settings_;
    program::RunState state_;
    program::OperatorLog log_;
    SettingsBinder binder_;
    std::function<void(const std::filesystem::path&, int)> oldMaterialRemover_;
    bool closeHandled_ = false;

    QTimer startTimer_;
    QTimer downloadTimer_;
    QTimer searchTimer_;

    TimedPrompt* prompt_ = nullptr;
    StagePanel* stagePanel_ = nullptr;
    PreviewPanel* preview_ = nullptr;
    QTabWidget* topTabs_ = nullptr;
    QTabWidget* bottomTabs_ = nullptr;
    PageTab* weatherPage_ = nullptr;
    PageTab* currencyPage_ = nullptr;
    IntroTab* introTab_ = nullptr;
    SettingsTab* settingsTab_ = nullptr;
    ForecastTab* forecastTab_ = nullptr;
    CurrencyTab* currencyTab_ = nullptr;
    CurrencyLogTab* currencyLogTab_ = nullptr;
    UsersTab* usersTab_ = nullptr;
    TownsTab* townsTab_ = nullptr;
    CallLogTab* callLogTab_ = nullptr;
    ReportTab* reportTab_ = nullptr;
    MailRobotTab* mailRobotTab_ = nullptr;
    CommandsTab* commandsTab_ = nullptr;
    LogTab* logTab_ = nullptr;
    InfoLinesTab* infoLinesTab_ = nullptr;
    day::ForecastAcquisition* forecast_ = nullptr;

    QAction* exitAction_ = nullptr;
    QAction* continueAction_ = nullptr;
    QAction* repeatAction_ = nullptr;
    QAction* mailRobotAction_ = nullptr;
    QAction* emergencyAction_ = nullptr;

    std::unique_ptr<DataController> data_;
    std::unique_ptr<fax::QtExecutor> faxExecutor_;
    FaxStatusWindow* faxStatusWindow_ = nullptr;
    std::unique_ptr<distribution::Distribution> distribution_;
    std::unique_ptr<day::InternetConnection> internet_;
    std::unique_ptr<day::FaxPageStage> faxPageStage_;
    std::unique_ptr<day::RunSequence> run_;
    std::unique_ptr<day::MailSession> mailSession_;
    std::function<bool(const QString&)> confirm_;
};

} // namespace nimbra::app
