#include "run_sequence.h"

#include "common/clock.h"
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

#include <cstdio>
#include <filesystem>
#include <utility>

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

bool RunSequence::stage(const char* name, const std::function<void()>& step)
{
    Shell& shell = p_.shell;
    RunState& state = shell.runState();
    if (!state.Unattended) {
        step();
        return true;
    }
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        state.DayFailed = true;
        shell.writeLog(std::string("Ошибка на этапе \"") + name + "\": " + e.what());
        return false;
    }
}

void RunSequence::endAfterFailure()
{
    if (p_.shell.closing())
        return;
    p_.shell.writeLog("Запуск без оператора доводится до конца: отчёт и завершающие шаги");
    p_.shell.runState().StopRequested = true; // no repeat pass: straight to the closing steps
    FinishDistribution();
}

void RunSequence::startPass()
{
    RunState& state = p_.shell.runState();
    state.SendStarted = false;
    state.SendAttempts = 0;
    state.StopRequested = false;
    distributing_ = true;
    bool started = false;
    try {
        started = stage("Отправка факсов", hooks_.startDistribution);
    } catch (...) {
        distributing_ = false; // halted where it failed, until the operator acts
        throw;
    }
    if (!started)
        endAfterFailure();
}

bool RunSequence::tooLateToCall()
{
    const RunState& state = p_.shell.runState();
    if (!state.Unattended || state.NotAfter < 0 || state.GetHtmlSwitch)
        return false;
    const DateTime at = nimbra::now();
    if (at.hour * 3600 + at.minute * 60 + at.second <= state.NotAfter * 60)
        return false;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Запуск в %02d:%02d позже %02d:%02d: слишком поздно для рассылки, абоненты не обзваниваются", at.hour,
                  at.minute, state.NotAfter / 60, state.NotAfter % 60);
    p_.shell.writeLog(text);
    return true;
}

void RunSequence::StartRun()
{
    Shell& shell = p_.shell;
    RunState& state = shell.runState();
    const Settings& settings = shell.settings();

    if (shell.closing())
        return; // the program is ending: no new run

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

    if (tooLateToCall()) {
        state.DayFailed = true;
        hooks_.closeWindow();
        return;
    }
    if (shell.AskTimed(questions::StartInformer) != Answer::Yes || shell.closing())
        return;

    state.DownloadHandled = false;
    state.DayNumber = nimbra::now().dayOfWeek(); // a window left open past midnight works the new day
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
    if (settings.main.InternetConnect
        && !stage("Выход в интернет", [&] { hooks_.dialInternet(settings.main.ConnectionName); })) {
        endAfterFailure();
        return;
    }
    if (shell.closing())
        return;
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
    if (!stage("Загрузка прогноза", [this] { p_.forecast.beginLoading(); })) {
        endAfterFailure();
        return;
    }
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
    if (settings.main.InternetConnect && !stage("Отключение интернет", hooks_.hangUpInternet)) {
        endAfterFailure();
        return;
    }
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
    if (!stage("Подготовка прогноза", [this] { p_.forecast.prepareForecast(); })) {
        endAfterFailure();
        return;
    }
    shell.tickStage(StageItem::PrepareForecast);
    if (!stage("Подготовка факса", hooks_.drawFaxPage)) {
        endAfterFailure();
        return;
    }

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
        startPass();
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
        startPass();
        return;
    }

    distributing_ = false;
    state.RepeatMode = false;
    shell.writeLog("Режим повтора неотправленного отключен");

    shell.tickStage(StageItem::SendFaxes);
    shell.setStage("Отправка окончена");
    state.SendStarted = false;
    shell.writeLog("Отправка факсов завершена");
    setCaption(kStartCaption);

    // Each closing step on its own: in an unattended run one that fails does
    // not keep the others (the mail, the close) from running.
    shell.showTab(BottomTab::Report);
    const bool mailing = settings.mailRobot.Active;
    stage("Отчет", [&] {
        p_.data.BuildReport();
        if (mailing && settings.mailRobot.SendReport)
            copyToOutbox("Report.dbf", "Report.dbf");
    });

    enableSubscriberGrid();
    state.SendAttempts = 0;
    state.RunAttempts = 0;
    stage("Закрытие порта модема", hooks_.closeFaxPort);

    stage("Сохранение отчёта", [this] { p_.data.SaveReport(); });

    if (mailing && settings.mailRobot.SendULAfter)
        copyToOutbox("UserList.dbf", "UserListAfter.dbf");
    if (mailing && settings.mailRobot.SendCallList)
        copyToOutbox("CallList.dbf", "CallListAfter.dbf");

    shell.processPendingEvents();

    if (std::exchange(mailRequested_, false)) {
        // The operator asked for it during the distribution: no question.
        if (!shell.closing())
            stage("Mail Robot", hooks_.runMailSession);
    } else if (settings.mailRobot.Active && shell.AskTimed(questions::RunMailRobot) == Answer::Yes
               && !shell.closing()) {
        stage("Mail Robot", hooks_.runMailSession);
    }

    if ((settings.main.Autorun || state.AutorunSwitch) && shell.AskTimed(questions::CloseInformer) == Answer::Yes)
        hooks_.closeWindow();
}

void RunSequence::StartRepeatPass()
{
    Shell& shell = p_.shell;
    if (shell.closing())
        return;
    shell.writeLog("Запуск режима \"большого\" повтора неотправленного");
    shell.runState().RepeatMode = true;
    p_.data.subscribers().first();
    startPass();
}

void RunSequence::ContinueDistribution()
{
    if (!hooks_.confirm(kContinueQuestion) || p_.shell.closing())
        return;
    p_.shell.writeLog("Запущена рассылка подготовленного факса \"с текущего места\"");
    p_.data.setSubscriberGridEnabled(false);
    distributing_ = true;
    try {
        hooks_.processCurrent();
    } catch (...) {
        distributing_ = false; // halted where it failed, until the operator acts
        throw;
    }
    // Nothing left to call from that row on: the distribution is over
    // without its closing steps, as the continue command has it.
    if (!p_.shell.runState().SendStarted)
        distributing_ = false;
}

void RunSequence::RequestMailSession()
{
    if (distributing_) {
        mailRequested_ = true;
        p_.shell.writeLog("Mail Robot запустится после окончания рассылки");
        return;
    }
    hooks_.runMailSession();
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
