#include "run_sequence.h"

#include "common/file_stamp.h"
#include "data/table_view.h"
#include "day/day_tables.h"
#include "day/forecast_acquisition.h"
#include "day/run_display.h"
#include "program/program_folder.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include <QTimer>

#include <filesystem>

namespace nimbra::day {

using program::Answer;
using program::BottomTab;
using program::ProgramFolder;
using program::RunState;
using program::Settings;
using program::Shell;
using program::StageItem;
namespace questions = program::questions;

namespace {

constexpr int kMaxAttemptsBeforeSavedPage = 10;

const char* const kContinueQuestion =
    "Уверены, что хотите продолжить рассылку подготовленного факса с места, указанного в списке пользователей "
    "(active должен быть True)?";

} // namespace

RunSequence::RunSequence(Parts parts, Hooks hooks) : p_(parts), hooks_(std::move(hooks)) {}

bool RunSequence::isRunning() const
{
    return p_.display.startCaption() == kStopCaption;
}

void RunSequence::setCaption(const char* caption)
{
    p_.display.setStartCaption(caption);
}

void RunSequence::enableSubscriberGrid()
{
    p_.data.setSubscriberGridEnabled(true);
}

void RunSequence::copyToOutbox(const char* table, const char* suffix)
{
    const ProgramFolder& folder = p_.shell.folder();
    const auto target = folder.outbox() / (fileStamp() + " " + suffix);
    std::error_code ec;
    std::filesystem::copy_file(folder.file(table), target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        p_.shell.writeLog(std::string("Не удалось скопировать ") + table + " в " + target.string() + ": "
                          + ec.message());
}

void RunSequence::StartRun()
{
    Shell& shell = p_.shell;
    RunState& state = shell.runState();
    const Settings& settings = shell.settings();

    state.RepeatMode = false;
    enableSubscriberGrid();
    p_.forecast.stopForecastView();
    p_.display.focusBottomTabs();

    if (isRunning()) {
        // Only the caption and the counter: a download wait under way still
        // ends in DownloadFinished, a distribution under way goes on.
        setCaption(kStartCaption);
        shell.writeLog("Работа остановлена");
        state.RunAttempts = 0;
        return;
    }

    if (shell.AskTimed(questions::StartInformer) != Answer::Yes || shell.closing())
        return;

    state.DownloadHandled = false;
    setCaption(kStopCaption);
    state.RunAttempts += 1;
    shell.writeLog("Запущена работа, попытка номер " + std::to_string(state.RunAttempts));

    p_.display.setForecastViewVisible(false);
    p_.display.clearStageTicks();
    p_.forecast.clearHeading();

    if (settings.mailRobot.Active && settings.mailRobot.SendULBefore)
        copyToOutbox("UserList.dbf", "UserListBefore.dbf");

    shell.setStage("Выход в интернет");
    shell.processPendingEvents();
    if (settings.main.InternetConnect)
        hooks_.dialInternet(settings.main.ConnectionName);
    shell.tickStage(StageItem::InternetUp);

    shell.setStage("Загрузка прогноза");
    shell.processPendingEvents();
    p_.display.setForecastViewVisible(true);

    if (state.RunAttempts > kMaxAttemptsBeforeSavedPage) {
        state.RunAttempts = 0;
        const std::string found = p_.forecast.findSavedForecast();
        if (!found.empty() && shell.AskTimed(questions::loadSavedForecast(found)) == Answer::Yes)
            loadSavedForecast(found);
    }

    // Always waits: after a saved page was processed above the wait's end
    // finds the download handled and changes nothing; the views merely show
    // the fresh pages.
    p_.downloadTimer.stop();
    p_.forecast.beginLoading();
    p_.downloadTimer.setInterval(settings.main.TimeOut * 1000);
    p_.downloadTimer.start();
}

void RunSequence::loadSavedForecast(const std::string& fileName)
{
    p_.forecast.useSavedForecast(fileName);
    DownloadFinished();
}

void RunSequence::DownloadFinished()
{
    Shell& shell = p_.shell;
    RunState& state = shell.runState();
    const Settings& settings = shell.settings();

    if (state.DownloadHandled || shell.closing())
        return;
    state.DownloadHandled = true;

    shell.writeLog("Ожидание загрузки завершено");
    p_.forecast.stopForecastView();
    shell.tickStage(StageItem::Download);
    shell.setStage("Отключение интернет");
    shell.processPendingEvents();
    if (settings.main.InternetConnect)
        hooks_.hangUpInternet();
    shell.tickStage(StageItem::InternetDown);

    // The currency stage never stops a run.
    try {
        p_.forecast.readCurrencyRates();
    } catch (const std::exception& e) {
        shell.writeLog(std::string("Курс валют не прочитан: ") + e.what());
    }

    bool parsed = false;
    try {
        parsed = p_.forecast.extractForecast();
    } catch (const std::exception& e) {
        shell.writeLog(std::string("Ошибка при парсинге: ") + e.what());
    }
    if (!parsed) {
        setCaption(kStartCaption);
        enableSubscriberGrid();
        if (shell.AskTimed(questions::RestartAfterParseError) == Answer::Yes && !shell.closing())
            StartRun();
        return;
    }
    shell.tickStage(StageItem::ParseForecast);

    shell.showTab(BottomTab::Forecast);
    p_.display.clearForecastNote();
    p_.forecast.prepareForecast();
    shell.tickStage(StageItem::PrepareForecast);
    hooks_.drawFaxPage();

    if (state.GetHtmlSwitch && shell.AskTimed(questions::QuitAfterGetHtml) == Answer::Yes) {
        hooks_.closeWindow();
        return;
    }

    if (shell.closing())
        return;
    const Answer distribute = shell.AskTimed(questions::StartDistribution);
    if (shell.closing())
        return;
    if (distribute == Answer::Yes) {
        hooks_.startDistribution();
        return;
    }
    shell.writeLog("Отправка факсов отменена");
    shell.setStage("Отправка отменена");
    setCaption(kStartCaption);
    shell.showTab(BottomTab::CallLog);
    enableSubscriberGrid();
}

void RunSequence::FinishDistribution()
{
    Shell& shell = p_.shell;
    RunState& state = shell.runState();
    const Settings& settings = shell.settings();

    if (shell.closing())
        return; // the program is ending: no repeat pass, no closing steps
    if (!state.StopRequested && !state.RepeatMode) {
        // The main pass has ended: once more for everyone without a
        // successful call today.
        shell.writeLog("Запуск режима \"большого\" повтора неотправленного");
        state.RepeatMode = true;
        p_.data.subscribers().first();
        state.SendStarted = false;
        hooks_.startDistribution();
        return;
    }

    state.RepeatMode = false;
    shell.writeLog("Режим повтора неотправленного отключен");

    shell.tickStage(StageItem::SendFaxes);
    shell.setStage("Отправка окончена");
    state.SendStarted = false;
    shell.writeLog("Отправка факсов завершена");
    setCaption(kStartCaption);

    shell.showTab(BottomTab::Report);
    p_.data.BuildReport();
    const bool mailing = settings.mailRobot.Active;
    if (mailing && settings.mailRobot.SendReport)
        copyToOutbox("Report.dbf", "Report.dbf");

    enableSubscriberGrid();
    state.SendAttempts = 0;
    state.RunAttempts = 0;
    hooks_.closeFaxPort();

    p_.data.SaveReport();

    if (mailing && settings.mailRobot.SendULAfter)
        copyToOutbox("UserList.dbf", "UserListAfter.dbf");
    if (mailing && settings.mailRobot.SendCallList)
        copyToOutbox("CallList.dbf", "CallListAfter.dbf");

    shell.processPendingEvents();

    if (settings.mailRobot.Active && shell.AskTimed(questions::RunMailRobot) == Answer::Yes && !shell.closing())
        hooks_.runMailSession();

    if ((settings.main.Autorun || state.AutorunSwitch) && shell.AskTimed(questions::CloseInformer) == Answer::Yes)
        hooks_.closeWindow();
}

void RunSequence::StartRepeatPass()
{
    Shell& shell = p_.shell;
    shell.writeLog("Запуск режима \"большого\" повтора неотправленного");
    shell.runState().RepeatMode = true;
    p_.data.subscribers().first();
    hooks_.startDistribution();
}

void RunSequence::ContinueDistribution()
{
    if (!hooks_.confirm(kContinueQuestion))
        return;
    p_.shell.writeLog("Запущена рассылка подготовленного факса \"с текущего места\"");
    p_.data.setSubscriberGridEnabled(false);
    hooks_.processCurrent();
}

void RunSequence::EmergencySearchSaved()
{
    Shell& shell = p_.shell;
    const std::string found = p_.forecast.findSavedForecast();
    if (found.empty()) {
        shell.AskTimed(questions::NoSavedForecast);
        return;
    }
    if (shell.AskTimed(questions::emergencySavedForecast(found)) == Answer::Yes)
        loadSavedForecast(found);
}

} // namespace nimbra::day
