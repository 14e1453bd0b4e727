// The run sequence in the real main window, on pages served from loopback:
// the stages in their order with their questions, the stop button during the
// download wait, the restart after a parsing failure and the saved page on the
// eleventh start, the end of a run with its copies and closing questions.
#include "app/data/data_controller.h"
#include "app/main_window.h"
#include "app/stage_panel.h"
#include "common/clock.h"
#include "common/cp1251.h"
#include "data/table_view.h"
#include "peers/scripted_modem.h"
#include "program/temp_home.h"
#include "scripted_answers.h"
#include "test_http_server.h"
#include "test_pages.h"
#include "test_window.h"
#include "app/tabs/call_log_tab.h"
#include "app/tabs/users_tab.h"
#include "app/timed_prompt.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbra::app {

using program::Answer;
using program::BottomTab;
using program::StageItem;
using program::kStageItemCount;
using program::stageItemText;

namespace {

using forecast::test::readFixture;
using forecast::test::TestHttpServer;
using testing::ScriptedAnswers;
using program::testing::TempHome;
namespace fs = std::filesystem;

// Paths the loopback server answers on. The window's settings are pointed at server.url of these
// paths, so every download in a run goes to the test server.
const char* const kWeatherPath = "/towns/26781.htm";
const char* const kCurrencyPath = "/currency_base/D_print.aspx?date_req=01/01/2029";

// Fixture shared by every test. Members are built in declaration order: the fixed clock is
// installed before the window exists, and the server routes are set before the window reads them.
// They are destroyed in reverse, so answers goes before the window it refers to, and the window
// goes before the server and the temporary home.
struct RunWindow {
    FixedClock clock{{2026, 12, 14, 10, 30, 0}}; // a Monday
    // Installs the fixed clock for the fixture's lifetime. The weekday of a run and the time
    // stamps in saved file names come from it, and the weekday test moves it with clock.set.
    ScopedClock scope{clock};
    TempHome home;
    TestHttpServer server;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ScriptedAnswers> answers;

    // The default argument serves the real weather fixture. A test that passes other page text, as
    // the parsing-failure test does, gets that text at kWeatherPath instead.
    explicit RunWindow(const std::string& weatherPage = readFixture("weather_moscow.htm"))
    {
        // Both routes are registered before the window is constructed, so even the first download
        // of a run finds them.
        server.route(kWeatherPath, {200, "text/html; charset=utf-8", QByteArray::fromStdString(weatherPage), {}, -1});
        server.route(kCurrencyPath, {200, "text/html; charset=utf-8",
                                     QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {}, -1});
        window = std::make_unique<MainWindow>(testing::testWindowOptions(home / "nimbra", home.path()));
        // Stopping the window's own start timer right after construction keeps any run from
        // beginning by itself.
        window->startTimer().stop(); // the tests start the runs
        // Built after window because it is given the window by reference.
        answers = std::make_unique<ScriptedAnswers>(*window);
        auto& s = window->settings();
        // The URLs can only be set now, after the server is bound, because they carry its loopback
        // address.
        s.main.Url = server.url(kWeatherPath).toStdString();
        s.currency.Url = server.url(kCurrencyPath).toStdString();
        // Keeps the download wait short. The stop test raises it to 3 and the weekday test to 600
        // so that a wait is still running when they act.
        s.main.TimeOut = 1;
    }
    fs::path folder() const { return home / "nimbra"; }
    QString caption() const { return window->stagePanel()->startButton()->text(); }
    bool ticked(StageItem item) const { return window->stagePanel()->isTicked(item); }
    // Matches by suffix through lineIndex, so any leading text on a log line is ignored.
    bool logged(const std::string& text) const { return lineIndex(text) >= 0; }
    // The index of the first log line ending with `text`, or -1.
    int lineIndex(const std::string& text) const
    {
        // A linear scan that returns the earliest match. With repeated lines, order checks
        // therefore compare first occurrences.
        const auto& lines = window->log().lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].ends_with(text))
                return static_cast<int>(i);
        return -1;
    }
    bool waitForLog(const std::string& text, int ms = 30000) const
    {
        // qWaitFor keeps processing events while it polls, so the run's timers and network replies
        // move forward. It returns false when ms runs out, and callers turn that into an ASSERT
        // failure.
        return QTest::qWaitFor([&] { return logged(text); }, ms);
    }
};

TEST(RunSequence, ARunWalksTheStagesInOrderAndEndsIdleWithEveryStageTicked)
{
    RunWindow w;
    // Every question takes its scripted default here, so the run goes through to the end.
    w.window->StartRun();
    EXPECT_EQ(w.caption(), QStringLiteral("Стоп"));
    EXPECT_TRUE(w.window->downloadTimer().isActive());
    EXPECT_EQ(w.window->downloadTimer().interval(), 1000);
    EXPECT_TRUE(w.ticked(StageItem::InternetUp)); // ticked also without dialling
    EXPECT_FALSE(w.ticked(StageItem::Download));

    // Waits for the last line of a distribution; the order of all earlier lines is checked
    // afterwards.
    ASSERT_TRUE(w.waitForLog("Отправка факсов завершена"));
    const char* const inOrder[] = {
        "Запущена работа, попытка номер 1",
        "Ожидание загрузки завершено",
        "Парсинг курса валют закончен",
        "Подготовка факса",
        "Запуск режима \"большого\" повтора неотправленного",
        "Режим повтора неотправленного отключен",
        "Отправка факсов завершена",
    };
    // Starting from -1 means the first line need only be present. Since lineIndex returns -1 for a
    // missing line, a missing line also fails EXPECT_GT.
    int previous = -1;
    for (const char* line : inOrder) {
        const int at = w.lineIndex(line);
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    // A successful attended run asks only these two questions: no restart question and no close
    // question.
    EXPECT_EQ(w.answers->asked(), (std::vector<std::string>{"Запустить информер?", "Зaпустить рассылку факсов?"}));
    EXPECT_EQ(w.caption(), QStringLiteral("Пуск"));
    // Stage items are indexed from 0 to kStageItemCount - 1 by casting to StageItem.
    for (int i = 0; i < kStageItemCount; ++i)
        EXPECT_TRUE(w.ticked(static_cast<StageItem>(i))) << stageItemText(static_cast<StageItem>(i));
    EXPECT_EQ(w.window->stagePanel()->stageLabel()->text(), QStringLiteral("Отправка окончена"));
    // After a successful run the attempt count is back to 0; the parsing test sees 1 after a
    // declined restart.
    EXPECT_EQ(w.window->runState().RunAttempts, 0);
    EXPECT_FALSE(w.window->runState().RepeatMode);
}

TEST(RunSequence, DeclinedStartAndDeclinedDistribution)
{
    RunWindow w;
    // Declining the first question leaves the window idle: no download timer and no attempt
    // counted.
    w.answers->answer("Запустить информер?", Answer::No);
    w.window->StartRun();
    EXPECT_EQ(w.caption(), QStringLiteral("Пуск"));
    EXPECT_FALSE(w.window->downloadTimer().isActive());
    EXPECT_EQ(w.window->runState().RunAttempts, 0);

    // The second start gets as far as the distribution question. Declining it ends the run with
    // the call log tab shown and SendFaxes not ticked.
    w.answers->answer("Зaпустить рассылку факсов?", Answer::No);
    w.window->StartRun();
    ASSERT_TRUE(w.waitForLog("Отправка факсов отменена"));
    EXPECT_EQ(w.window->stagePanel()->stageLabel()->text(), QStringLiteral("Отправка отменена"));
    EXPECT_EQ(w.caption(), QStringLiteral("Пуск"));
    EXPECT_FALSE(w.ticked(StageItem::SendFaxes));
    EXPECT_EQ(w.window->bottomTabs()->currentIndex(), static_cast<int>(BottomTab::CallLog));
    EXPECT_FALSE(w.logged("Отправка факсов завершена"));
}

TEST(RunSequence, TheStopButtonDuringTheWaitOnlyResetsTheCaptionAndAStartAgainRestartsTheWait)
{
    RunWindow w;
    // Three seconds leave room to press stop, wait and press start again while the first wait is
    // still running.
    w.window->settings().main.TimeOut = 3;
    w.window->StartRun();
    ASSERT_TRUE(w.window->downloadTimer().isActive());

    // A second StartRun while a run is going acts as the stop button.
    w.window->StartRun(); // "Стоп"
    EXPECT_EQ(w.caption(), QStringLiteral("Пуск"));
    EXPECT_TRUE(w.logged("Работа остановлена"));
    EXPECT_EQ(w.window->runState().RunAttempts, 0);
    // Stop changes only the caption, the log and the attempt count; the download timer keeps
    // running.
    EXPECT_TRUE(w.window->downloadTimer().isActive()); // the wait goes on

    // "Пуск" again: a new attempt, the wait from zero.
    QTest::qWait(500);
    // The first wait started 500 ms before this point, so it has at most 2500 ms left. Only a wait
    // restarted from zero can pass the remainingTime check below.
    w.window->StartRun();
    EXPECT_EQ(w.caption(), QStringLiteral("Стоп"));
    EXPECT_TRUE(w.logged("Запущена работа, попытка номер 1"));
    EXPECT_EQ(w.window->downloadTimer().remainingTime() > 2500, true);

    ASSERT_TRUE(w.waitForLog("Отправка факсов завершена"));
    // A single distribution question after the run shows that the earlier wait did not start a
    // second distribution.
    EXPECT_EQ(w.answers->count("Зaпустить рассылку факсов?"), 1); // one wait ended, one distribution
}

TEST(RunSequence, AParsingFailureOffersARestartAndTheEleventhStartOffersTodaysSavedPage)
{
    // A page without a forecast, so every parse of a downloaded page fails.
    RunWindow w("<html><body>Сервис временно недоступен</body></html>");
    // A forecast of today saved by an earlier run.
    program::testing::writeBytes(w.folder() / "14-12-2026 08-00 Weather.htm",
                        utf8ToCp1251(readFixture("weather_moscow.htm")));
    // The scripted No applies to the first failure only, which stops the run at attempt 1. Later
    // failures take the question's default.
    w.answers->answer("Ошибка при парсинге", Answer::No); // the first failure: no restart
    w.window->StartRun();
    ASSERT_TRUE(w.waitForLog("Запущена работа, попытка номер 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.answers->count("Ошибка при парсинге") == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.caption() == QStringLiteral("Пуск"); }, 5000));
    // The declined restart leaves RunAttempts at 1, so the next start goes on counting from there.
    EXPECT_EQ(w.window->runState().RunAttempts, 1);

    // Every later failure restarts by itself (the question's default) until
    // the eleventh start offers the saved page, which is parsed at once.
    w.window->StartRun();
    ASSERT_TRUE(w.waitForLog("Отправка факсов завершена", 60000));
    EXPECT_TRUE(w.logged("Запущена работа, попытка номер 11"));
    EXPECT_FALSE(w.logged("Запущена работа, попытка номер 12"));
    // One declined failure plus nine default restarts for attempts 2 to 10 gives 10 questions.
    // Attempt 11 loads the saved page, which parses, so there is no eleventh failure and no
    // attempt 12.
    EXPECT_EQ(w.answers->count("Ошибка при парсинге"), 10);
    // The offer names the file written above in the window's folder with cp1251 bytes, whose name
    // carries the fixed clock's day.
    EXPECT_EQ(w.answers->count("Прогноз на сегодня был сохранён в \"14-12-2026 08-00 Weather.htm\". Загрузить?"), 1);
    EXPECT_TRUE(w.logged("Загрузка прогноза из " + (w.folder() / "14-12-2026 08-00 Weather.htm").string()));

    // The wait of that eleventh start ends later and changes nothing.
    const size_t lines = w.window->log().lines().size();
    // 1500 ms is longer than the one-second wait of the eleventh start, so that wait has surely
    // ended by the checks below.
    QTest::qWait(1500);
    EXPECT_EQ(w.answers->count("Зaпустить рассылку факсов?"), 1);
    // Up to four new lines are allowed for page events, but a second distribution question is not.
    EXPECT_LE(w.window->log().lines().size(), lines + 4); // at most the page events
}

TEST(RunSequence, TheEndOfAnAutorunWithTheMailRobotLeavesCopiesAndOffersMailAndClose)
{
    RunWindow w;
    auto& s = w.window->settings();
    // The mail robot is on, with every copy it can leave enabled.
    s.mailRobot.Active = true;
    s.mailRobot.SendULBefore = true;
    s.mailRobot.SendReport = true;
    s.misc.SaveCallList = true; // a report the copy can take
    s.mailRobot.SendULAfter = true;
    s.mailRobot.SendCallList = true;
    // Set directly on the run state, as an autorun would set it. This makes the run end with the
    // close question and the closed signal.
    w.window->runState().AutorunSwitch = true;
    // The mail robot itself is declined; the copies in OUTBOX are still expected.
    w.answers->answer("Запустить Mail Robot?", Answer::No);
    QSignalSpy closed(w.window.get(), &MainWindow::closed);

    w.window->StartRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 30000));
    EXPECT_EQ(w.answers->asked(), (std::vector<std::string>{"Запустить информер?", "Зaпустить рассылку факсов?",
                                                            "Запустить Mail Robot?", "Закрыть информер?"}));
    // The names carry the fixed clock's day and minute, the same for all four copies.
    for (const char* name : {"14-12-2026 10-30 UserListBefore.dbf", "14-12-2026 10-30 Report.dbf",
                             "14-12-2026 10-30 UserListAfter.dbf", "14-12-2026 10-30 CallListAfter.dbf"})
        EXPECT_TRUE(fs::exists(w.folder() / "MailRobot" / "OUTBOX" / name)) << name;
}

TEST(RunSequence, ACopyThatCannotBeWrittenIsLoggedAndTheRunStillEnds)
{
    RunWindow w;
    auto& s = w.window->settings();
    s.mailRobot.Active = true;
    s.mailRobot.SendULBefore = true;
    s.mailRobot.SendULAfter = true;
    w.window->runState().AutorunSwitch = true;
    w.answers->answer("Запустить Mail Robot?", Answer::No);
    QSignalSpy closed(w.window.get(), &MainWindow::closed);
    // The outgoing folder is gone and a file of that name stands in its place:
    // neither the mailed JPEG of the page nor the table copies can be written.
    const fs::path outbox = w.folder() / "MailRobot" / "OUTBOX";
    // remove_all and then writeBytes at the same path leave a regular file where the folder was.
    fs::remove_all(outbox);
    program::testing::writeBytes(outbox, "not a folder");

    w.window->StartRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 30000));
    EXPECT_TRUE(w.logged("Не удалось записать JPEG-файл " + (outbox / "14-12-2026 10-30 DefaultFax.jpg").string()));
    int failedCopies = 0;
    for (const auto& line : w.window->log().lines())
        failedCopies += line.find("Не удалось скопировать UserList.dbf в ") != std::string::npos;
    EXPECT_EQ(failedCopies, 2); // before and after the distribution
    EXPECT_EQ(w.answers->asked().back(), "Закрыть информер?");
    // The file's bytes are unchanged, so no copy or JPEG replaced it.
    EXPECT_EQ(program::testing::readBytes(outbox), "not a folder");
}

TEST(RunSequence, GetHtmlClosesAfterThePageUnlessAnsweredNo)
{
    // Each answer gets a fresh fixture, so the two runs share no window, home or server.
    for (const Answer answer : {Answer::Yes, Answer::No}) {
        RunWindow w;
        w.window->runState().GetHtmlSwitch = true;
        if (answer == Answer::No)
            w.answers->answer("HTML файл с прогнозом загружен", Answer::No);
        QSignalSpy closed(w.window.get(), &MainWindow::closed);
        w.window->StartRun();
        if (answer == Answer::Yes) {
            // With Yes the window closes after the page, and no distribution is asked for or
            // started.
            ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 30000));
            EXPECT_FALSE(w.logged("Запущена отправка факсов"));
            EXPECT_EQ(w.answers->count("Зaпустить рассылку факсов?"), 0);
        } else {
            ASSERT_TRUE(w.waitForLog("Отправка факсов завершена"));
            EXPECT_EQ(closed.count(), 0);
            EXPECT_EQ(w.answers->count("Зaпустить рассылку факсов?"), 1);
        }
        EXPECT_EQ(w.answers->count("HTML файл с прогнозом загружен. Завершить работу?"), 1);
    }
}

TEST(RunSequence, AWindowClosedDuringAQuestionStartsNothingNew)
{
    RunWindow w;
    // SIGTERM, "Выход" or a service stop while "Запустить информер?" is open.
    QTimer::singleShot(50, w.window.get(), [&] { w.window->close(); });
    w.window->StartRun();
    // StartRun has returned with the window closing: no attempt logged and no wait started, and
    // the log ends with the shutdown line.
    EXPECT_TRUE(w.window->closing());
    EXPECT_FALSE(w.logged("Запущена работа, попытка номер 1"));
    EXPECT_FALSE(w.window->downloadTimer().isActive());
    EXPECT_TRUE(w.window->log().lines().back().ends_with("Завершение работы Nimbra"));
}

// One subscriber who works every day, added as the grid would.
void addSubscriber(MainWindow& window, const std::string& phone)
{
    // Appended to the data controller's subscriber view, so a run finds this subscriber.
    data::TableView& users = window.data().subscribers();
    data::Record row = users.newRecord();
    data::setRecordValue(row, "PHONE", phone);
    data::setRecordValue(row, "WORKDAYS", "1234567");
    users.append(row);
}

TEST(RunSequence, AStageThatFailsEndsAnUnattendedRunButHaltsOneTheOperatorWatches)
{
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "the operator at the window");
        RunWindow w;
        addSubscriber(*w.window, "555-0101");
        // Without this bitmap in the folder, the fax-page stage fails.
        fs::remove(w.folder() / "Облачность.bmp"); // the fax page cannot be drawn
        w.window->runState().Unattended = unattended;
        // Both flags are set together. The attended case clears both, so only the operator's
        // presence differs between the two passes.
        w.window->runState().AutorunSwitch = unattended;
        QSignalSpy closed(w.window.get(), &MainWindow::closed);
        w.window->StartRun();
        ASSERT_TRUE(w.waitForLog("Подготовка факса"));
        if (unattended) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 30000));
            // Keeps the last matching index, so the end line must come after every error line of
            // the stage.
            int at = -1;
            for (size_t i = 0; i < w.window->log().lines().size(); ++i)
                if (w.window->log().lines()[i].find("Ошибка на этапе \"Подготовка факса\": ") != std::string::npos)
                    at = int(i);
            ASSERT_GE(at, 0);
            EXPECT_GT(w.lineIndex("Отправка факсов завершена"), at);
            EXPECT_FALSE(w.logged("Запущена отправка факсов")) << "no call without a page";
            EXPECT_FALSE(w.logged("Запуск режима \"большого\" повтора неотправленного"));
            EXPECT_EQ(w.answers->asked().back(), "Закрыть информер?");
            // An unattended run that had a failing stage ends with exit status 1; the attended
            // case below keeps 0.
            EXPECT_EQ(w.window->exitStatus(), 1);
            EXPECT_EQ(w.caption(), QStringLiteral("Пуск"));
        } else {
            // The error reaches the window (and its message), the run stands
            // where it failed until the operator acts.
            QTest::qWait(1500);
            EXPECT_EQ(closed.count(), 0);
            EXPECT_FALSE(w.logged("Отправка факсов завершена"));
            EXPECT_EQ(w.caption(), QStringLiteral("Стоп"));
            EXPECT_EQ(w.window->exitStatus(), 0);
        }
    }
}

// A modem that cannot be opened no longer halts a distribution: the line's
// failure is logged (and shown to an operator at the window), the pass ends
// without a repeat pass on the failed lines, and the run reaches its report;
// an unattended run then ends with the failed status.
TEST(RunSequence, AModemThatCannotBeOpenedEndsTheDistributionWithItsReport)
{
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "the operator at the window");
        RunWindow w;
        addSubscriber(*w.window, "555-0101");
        // A path inside the temporary home that does not exist, so opening the modem fails.
        w.window->settings().main.ComDevice = (w.home / "no-such-modem").string();
        w.window->runState().Unattended = unattended;
        w.window->runState().AutorunSwitch = unattended;
        w.window->StartRun();
        ASSERT_TRUE(w.waitForLog("Отправка факсов завершена"));
        const int broken = w.lineIndex("Ни одна линия факса не работает: рассылка остановлена");
        ASSERT_GE(broken, 0);
        bool lineLogged = false;
        for (const auto& line : w.window->log().lines())
            lineLogged = lineLogged || line.find("Линия 1 (" + (w.home / "no-such-modem").string() + ") не работает") != std::string::npos;
        EXPECT_TRUE(lineLogged);
        EXPECT_FALSE(w.logged("Запуск режима \"большого\" повтора неотправленного"));
        EXPECT_EQ(w.window->exitStatus(), unattended ? 1 : 0);
        // Closing ends this pass's window before the loop builds the next fixture.
        w.window->close();
    }
}

TEST(RunSequence, EveryRunTakesTheWeekdayAtItsStart)
{
    RunWindow w;
    // A long wait keeps the first run inside its download wait while it is stopped and the clock
    // is moved.
    w.window->settings().main.TimeOut = 600;
    w.window->StartRun();
    EXPECT_EQ(w.window->runState().DayNumber, 1); // Monday
    w.window->StartRun(); // "Стоп"
    // The window stays open past midnight; the next run is Tuesday's.
    w.clock.set({2026, 12, 15, 0, 5, 0});
    w.window->StartRun();
    EXPECT_EQ(w.window->runState().DayNumber, 2);
    w.window->close();
}

TEST(RunSequence, AMailSessionAskedForDuringADistributionWaitsUntilItHasEnded)
{
    RunWindow w;
    ::setenv("NIMBRA_LOCK_DIR", (w.home / "locks").c_str(), 1);
    // Creates the directory that NIMBRA_LOCK_DIR was just pointed at.
    fs::create_directories(w.home / "locks");
    // The subscriber never answers: each pass makes one call that ends
    // without an answer after the dial wait.
    peers::ScriptedModem modem((w.home / "modem").string());
    modem.script().replies["ATD"] = {"", ""};
    modem.start();
    auto& s = w.window->settings();
    s.main.ComDevice = modem.path();
    // A one-second dial wait keeps each unanswered call short.
    s.main.DialWait = 1;
    addSubscriber(*w.window, "555-0101");
    QAction* mailMenu = nullptr;
    // The action is found by its text; if several match, the last one found is used.
    for (QAction* action : w.window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Запустить Mail Robot"))
            mailMenu = action;
    ASSERT_NE(mailMenu, nullptr);

    // The operator asks for the mail robot during the first call, while the
    // search boxes and the refresh button are locked with the grid.
    bool asked = false;
    std::vector<bool> lockedDuringTheCall;
    QTimer operatorAtTheMenu;
    // Polls every 5 ms. The asked flag makes it act only once, at the first poll after the dial
    // line is logged: it records the widgets' enabled states, then triggers the menu.
    QObject::connect(&operatorAtTheMenu, &QTimer::timeout, [&] {
        if (asked || !w.logged("Отправка факса по номеру 555-0101"))
            return;
        asked = true;
        for (QWidget* widget : {static_cast<QWidget*>(w.window->usersTab()->grid()),
                                static_cast<QWidget*>(w.window->usersTab()->refreshButton()),
                                static_cast<QWidget*>(w.window->usersTab()->searchBox()),
                                static_cast<QWidget*>(w.window->callLogTab()->searchBox())})
            lockedDuringTheCall.push_back(!widget->isEnabled());
        mailMenu->trigger();
    });
    operatorAtTheMenu.start(5);
    bool distributionOverWhenAsked = false;
    // When the mail robot question appears, records whether the distribution had already ended,
    // then clicks No on the window's prompt.
    w.answers->onQuestion("Mail Robot неактивен", [&] {
        distributionOverWhenAsked = w.logged("Отправка факсов завершена");
        w.window->prompt()->noButton()->click();
    });

    w.window->StartRun();
    ASSERT_TRUE(w.waitForLog("Отправка факсов завершена", 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.answers->count("Mail Robot неактивен") == 1; }, 10000));
    EXPECT_TRUE(asked);
    // All four widgets, in the order they were listed, were disabled during the call.
    EXPECT_EQ(lockedDuringTheCall, (std::vector<bool>{true, true, true, true}));
    const int waits = w.lineIndex("Mail Robot запустится после окончания рассылки");
    ASSERT_GE(waits, 0);
    // The deferral was logged before the distribution ended, and the question came only after that
    // end.
    EXPECT_LT(waits, w.lineIndex("Отправка факсов завершена"));
    EXPECT_TRUE(distributionOverWhenAsked);
    // The users tab's controls are enabled again once the distribution is over.
    EXPECT_TRUE(w.window->usersTab()->refreshButton()->isEnabled());
    EXPECT_TRUE(w.window->usersTab()->searchBox()->isEnabled());
    ::unsetenv("NIMBRA_LOCK_DIR");
}

TEST(RunSequence, TheRepeatAndContinueCommands)
{
    RunWindow w;
    bool confirmed = false;
    // The callback returns false, so ContinueDistribution is declined and logs nothing.
    w.window->setConfirmation([&](const QString& text) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("Уверены, что хотите продолжить рассылку")));
        return confirmed;
    });
    w.window->ContinueDistribution();
    EXPECT_FALSE(w.logged("Запущена рассылка подготовленного факса \"с текущего места\""));

    w.window->StartRepeatPass();
    // Checked at once with no event-loop wait, so the repeat pass has started and ended inside
    // StartRepeatPass without asking anything.
    EXPECT_TRUE(w.logged("Запуск режима \"большого\" повтора неотправленного"));
    EXPECT_TRUE(w.logged("Отправка факсов завершена"));
    EXPECT_TRUE(w.answers->asked().empty()); // no question
}

} // namespace
} // namespace nimbra::app
