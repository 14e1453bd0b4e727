// The distribution in the real main window against the scripted Class 1
// modem: the redial policy, the operator's cancel and stop, passes over
// inactive subscribers, "Продолжить рассылку", and the call log it leaves;
// then several lines, each a scripted modem of its own: the stop question
// while every line is in a call, and lines whose device cannot be opened.
#include "../app/scripted_answers.h"
#include "program/temp_home.h"
#include "../app/test_window.h"
#include "app/data/data_controller.h"
#include "app/main_window.h"
#include "app/preview_panel.h"
#include "app/stage_panel.h"
#include "app/tabs/users_tab.h"
#include "common/clock.h"
#include "data/table_view.h"
#include "distribution/distribution.h"
#include "faxsend/send_fax.h"
#include "app/fax_status_window.h"
#include "peers/scripted_modem.h"
#include "sent_pages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace nimbra::distribution {
namespace {

using program::Answer;
using app::MainWindow;
namespace fs = std::filesystem;

struct Subscriber {
    std::string phone;
    bool active = true;
    std::string workDays = "1234567";
    bool valuta = true;
};

struct CallRow {
    std::string phone;
    bool success;
    std::string errMsg;
};

// The call log's rows, in order.
std::vector<CallRow> callRows(const MainWindow& window)
{
    std::vector<CallRow> rows;
    data::TableView& log = window.data().callLog();
    for (int r = 0; r < log.rowCount(); ++r)
        rows.push_back({log.at(r, "Phone").toText(), log.at(r, "Success").toInt() != 0, log.at(r, "ErrMsg").toText()});
    return rows;
}

// How many operator log lines end with `text`.
int loggedCount(const MainWindow& window, const std::string& text)
{
    int n = 0;
    for (const auto& line : window.log().lines())
        n += line.ends_with(text);
    return n;
}

struct DistributionWindow {
    FixedClock clock{{2026, 12, 16, 9, 0, 0}}; // a Wednesday
    ScopedClock scope{clock};
    program::testing::TempHome home;
    mutable peers::ScriptedModem modem;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<app::testing::ScriptedAnswers> answers;

    explicit DistributionWindow(const std::vector<Subscriber>& subscribers)
    {
        modem.start();
        window = std::make_unique<MainWindow>(app::testing::testWindowOptions(home / "nimbra", home.path()));
        window->startTimer().stop();
        answers = std::make_unique<app::testing::ScriptedAnswers>(*window);
        auto& s = window->settings();
        s.main.ComDevice = modem.path();
        s.main.BusyWait = 5;
        window->distribution().setPauseBeforeCall(std::chrono::milliseconds(0));
        window->preview()->setPage(testing::testPage());
        data::TableView& users = window->data().subscribers();
        for (const auto& sub : subscribers) {
            data::Record row = users.newRecord();
            data::setRecordValue(row, "Phone", sub.phone);
            data::setRecordValue(row, "Active", sub.active);
            data::setRecordValue(row, "WorkDays", sub.workDays);
            data::setRecordValue(row, "Valuta", sub.valuta);
            users.append(row);
        }
        users.open(); // ordered by Phone
    }

    std::vector<CallRow> calls() const { return callRows(*window); }
    bool logged(const std::string& text) const { return loggedCount(*window, text) > 0; }
    bool finished(int ms = 60000) const
    {
        return QTest::qWaitFor([&] { return logged("Отправка факсов завершена"); }, ms);
    }
    int dials() const
    {
        int n = 0;
        for (const auto& c : modem.commands())
            n += c.starts_with("ATD");
        return n;
    }
};

TEST(DistributionWindow, FiveOrdinaryFailuresThenASuccessWithP6FromTheFifthAttempt)
{
    DistributionWindow w({{"111"}});
    w.modem.script().replies["ATD"] = {"NO DIALTONE", "NO DIALTONE", "NO DIALTONE", "NO DIALTONE", "NO DIALTONE"};
    w.window->distribution().StartDistribution();
    EXPECT_FALSE(w.window->usersTab()->grid()->isEnabled()); // locked while the calls go on
    ASSERT_TRUE(w.finished(120000));

    const auto rows = w.calls();
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(rows[i].success);
        EXPECT_EQ(rows[i].errMsg, "No dial tone");
    }
    EXPECT_TRUE(rows[5].success);
    EXPECT_EQ(rows[5].errMsg, "");
    EXPECT_EQ(w.window->runState().SendAttempts, 0);
    EXPECT_TRUE(w.logged("Попытка отправки №5 завершена неудачно"));
    EXPECT_TRUE(w.logged("Сообщение об ошибке: No dial tone"));
    // The modem was reset after each failure; attempts 5 and 6 carried "*P6".
    int inits = 0, p6 = 0, resets = 0;
    for (const auto& c : w.modem.commands()) {
        inits += c.starts_with("ATM2S7=") || c.starts_with("AT*P6");
        p6 += c == "AT*P6M2S7=120";
        resets += c == "ATZ";
    }
    EXPECT_EQ(p6, 2);
    EXPECT_EQ(inits, 6);
    EXPECT_GE(resets, 5);
    // The repeat pass found the subscriber served today.
    EXPECT_EQ(w.dials(), 6);
    // Every call is in the fax history as well.
    const std::string history = program::testing::readBytes(w.home / "nimbra" / "NMFaxLog.txt");
    size_t started = 0;
    for (size_t at = history.find("to 111 started"); at != std::string::npos;
         at = history.find("to 111 started", at + 1))
        ++started;
    EXPECT_EQ(started, 6u) << history;
    EXPECT_NE(history.find("(No dial tone)"), std::string::npos);
    EXPECT_NE(history.find("finished OK"), std::string::npos);
    EXPECT_TRUE(w.window->usersTab()->grid()->isEnabled());
}

TEST(DistributionWindow, BusySixTimesWithFiveWaitsAndNoResetThenTheNext)
{
    DistributionWindow w({{"111"}, {"222"}});
    w.modem.script().replies["ATD"] = {"BUSY", "BUSY", "BUSY", "BUSY", "BUSY", "BUSY"};
    for (int i = 0; i < 5; ++i)
        w.answers->answer("Номер занят", Answer::Yes); // either button ends the wait early
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished(120000));

    const auto rows = w.calls();
    ASSERT_GE(rows.size(), 7u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].phone, "111");
        EXPECT_EQ(rows[i].errMsg, "Called fax number was busy");
    }
    EXPECT_EQ(rows[6].phone, "222");
    EXPECT_TRUE(rows[6].success);
    EXPECT_EQ(w.answers->count("Номер занят, ожидание попытки № "), 5);
    EXPECT_EQ(w.answers->count("Номер занят, ожидание попытки № 6 (любая кнопка- прекратить ожидание)"), 1);
    int resets = 0;
    for (const auto& c : w.modem.commands())
        resets += c == "ATZ";
    EXPECT_EQ(resets, 0);
}

TEST(DistributionWindow, AWindowClosedDuringABusyWaitCallsNoMore)
{
    DistributionWindow w({{"111"}, {"222"}});
    w.modem.script().replies["ATD"] = {"BUSY", "BUSY"};
    w.answers->onQuestion("Номер занят", [&] { w.window->close(); });
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->closing(); }, 60000));
    QTest::qWait(1500);
    EXPECT_EQ(w.dials(), 1);
    ASSERT_EQ(w.calls().size(), 1u); // the call that ended is logged
    EXPECT_FALSE(w.logged("Отправка факсов завершена"));
}

TEST(DistributionWindow, AWindowClosedWhileThePageIsMadeStartsNoCall)
{
    DistributionWindow w({{"111"}});
    w.window->distribution().StartDistribution();
    QTimer::singleShot(0, w.window.get(), [&] { w.window->close(); }); // runs as the page is made
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->closing(); }, 10000));
    QTest::qWait(500);
    EXPECT_EQ(w.dials(), 0);
    EXPECT_FALSE(w.logged("Отправка факса по номеру 111"));
    EXPECT_FALSE(fs::exists(w.window->folder().faxFile()));
}

TEST(DistributionWindow, ACancelledCallAsksWhetherToStop)
{
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        DistributionWindow w({{"111"}, {"222"}});
        w.modem.script().replies["ATD"] = {""}; // the first dial hangs
        if (answer == Answer::Yes)
            w.answers->answer("Остановить рассылку факсов?", Answer::Yes);
        w.window->distribution().StartDistribution();
        // The operator's Cancel on the call's status window.
        app::FaxStatusWindow* status = w.window->faxStatusWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.dials() == 1 && status->isVisible(); }, 20000));
        ASSERT_EQ(status->rowCount(), 1);
        EXPECT_EQ(status->valueOf(0, "Phone number"), "111");
        status->cancelButton(0)->click();
        ASSERT_TRUE(w.finished(120000));

        const auto rows = w.calls();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].errMsg, "Cancel requested");
        EXPECT_EQ(w.answers->count("Остановить рассылку факсов?"), 1);
        if (answer == Answer::Yes) {
            EXPECT_TRUE(w.logged("Рассылка остановлена"));
            EXPECT_EQ(rows.size(), 1u);
            EXPECT_FALSE(w.logged("Запуск режима \"большого\" повтора неотправленного"));
        } else {
            // The same subscriber again, not counted as an attempt; then the next.
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[1].phone, "111");
            EXPECT_TRUE(rows[1].success);
            EXPECT_EQ(rows[2].phone, "222");
            EXPECT_FALSE(w.logged("Попытка отправки №1 завершена неудачно"));
        }
    }
}

TEST(DistributionWindow, WhileItRunsTheMenuPassesAndTheGridsSearchLeaveItsQueueAlone)
{
    DistributionWindow w({{"111"}, {"222"}, {"333"}});
    w.modem.script().replies["ATD"] = {""}; // the first call rings until DialWait
    w.window->settings().main.DialWait = 3;
    w.window->setConfirmation([](const QString&) { return true; });
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dials() == 1; }, 20000));
    // The operator picks another row, searches, asks for a repeat pass and to go on from there.
    w.window->data().subscribers().moveTo(2);
    w.window->ContinueDistribution();
    w.window->StartRepeatPass();
    w.window->usersTab()->searchBox()->setText(QStringLiteral("333"));
    w.window->data().SearchSubscribers();
    EXPECT_FALSE(w.window->runState().RepeatMode);
    ASSERT_TRUE(w.finished(120000));
    // The search typed meanwhile ran once the distribution had ended.
    QTest::qWait(1500);
    ASSERT_EQ(w.calls().size(), 1u);
    EXPECT_EQ(w.calls()[0].phone, "333");
    w.window->usersTab()->searchBox()->clear();
    w.window->data().SearchCallLog();
    // The calls went in the queue's order, each once, and the repeat pass came after.
    const auto rows = w.calls();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].phone, "111");
    EXPECT_EQ(rows[0].errMsg, "Remote fax did not answer");
    EXPECT_EQ(rows[1].phone, "222");
    EXPECT_EQ(rows[2].phone, "333");
    EXPECT_EQ(rows[3].phone, "111");
    EXPECT_TRUE(rows[3].success);
    EXPECT_EQ(loggedCount(*w.window, "Рассылка уже идёт"), 2);
    EXPECT_EQ(loggedCount(*w.window, "Запуск режима \"большого\" повтора неотправленного"), 1);
}

TEST(DistributionWindow, SaveFaxKeepsAHalfSizePictureOfEachSubscribersPage)
{
    // A phone that is no phone number is not dialled, and so never names a
    // picture either (nor leads one out of the program folder).
    DistributionWindow w({{"111"}, {"222", true, "1234567", false}, {"../333"}});
    w.window->settings().misc.SaveFax = true;
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished(120000));
    const fs::path folder = w.home / "nimbra";
    const QImage full(QString::fromStdString((folder / "16-12-2026 09-00 (111) Fax.jpg").string()));
    const QImage cut(QString::fromStdString((folder / "16-12-2026 09-00 (222) Fax.jpg").string()));
    EXPECT_EQ(full.size(), QSize(800, 751));
    EXPECT_EQ(cut.size(), QSize(800, 540)); // without the currency block
    EXPECT_TRUE(full.isGrayscale());
    int pictures = 0;
    for (const auto& dir : {folder, w.home.path()})
        for (const auto& e : fs::directory_iterator(dir))
            pictures += e.path().filename().string().ends_with("Fax.jpg");
    EXPECT_EQ(pictures, 2);
    const auto rows = w.calls();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].phone, "../333"); // "." sorts before digits
    EXPECT_EQ(rows[0].errMsg, "skipped (bad phone number)");
    EXPECT_TRUE(w.logged("Номер \"../333\" не набирается: в нём есть знаки, которых нет в телефонном номере"));
    EXPECT_EQ(w.dials(), 2);
}

TEST(DistributionWindow, PassedOverSubscribersGetSkippedRowsInTheMainPassOnly)
{
    // Wednesday: "67" does not work today; every other row is inactive.
    DistributionWindow w({{"111", false}, {"222", true, "67"}, {"333", false, "12345", false}});
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished());
    const auto rows = w.calls();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].errMsg, "skipped (inactive)");
    EXPECT_EQ(rows[1].errMsg, "skipped");
    EXPECT_EQ(rows[2].errMsg, "skipped (inactive)");
    EXPECT_EQ(w.dials(), 0);
    EXPECT_TRUE(w.logged("Запуск режима \"большого\" повтора неотправленного"));
}

TEST(DistributionWindow, TheRepeatPassCallsOnlyThoseWithoutASuccessToday)
{
    DistributionWindow w({{"111"}, {"222"}});
    // 111 does not answer within the dial wait: once in the main pass (with a
    // modem reset), once in the repeat pass.
    w.window->settings().main.DialWait = 2;
    w.modem.script().replies["ATD"] = {"", "CONNECT", ""};
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished(120000));
    const auto rows = w.calls();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].phone, "111");
    EXPECT_EQ(rows[0].errMsg, "Remote fax did not answer");
    EXPECT_EQ(rows[1].phone, "222");
    EXPECT_TRUE(rows[1].success);
    EXPECT_EQ(rows[2].phone, "111"); // repeat pass: 222 already has today's success
    EXPECT_EQ(w.dials(), 3);
    int resets = 0;
    for (const auto& c : w.modem.commands())
        resets += c == "ATZ";
    EXPECT_EQ(resets, 2);
}

TEST(DistributionWindow, ContinueFromTheCurrentRow)
{
    DistributionWindow w({{"111"}, {"222"}, {"333", false}});
    w.window->setConfirmation([](const QString&) { return true; });

    // From the last row, an inactive one: it is passed over and nothing more happens.
    w.window->data().subscribers().moveTo(2);
    w.window->ContinueDistribution();
    EXPECT_TRUE(w.logged("Запущена рассылка подготовленного факса \"с текущего места\""));
    QTest::qWait(300);
    ASSERT_EQ(w.calls().size(), 1u);
    EXPECT_EQ(w.calls()[0].errMsg, "skipped (inactive)");
    EXPECT_EQ(w.dials(), 0);
    EXPECT_FALSE(w.logged("Запуск режима \"большого\" повтора неотправленного"));

    // From 222: the rest of the main pass, then the repeat pass calls 111.
    w.window->data().subscribers().moveTo(1);
    w.window->ContinueDistribution();
    ASSERT_TRUE(w.finished(120000));
    const auto rows = w.calls();
    std::string log;
    for (const auto& line : w.window->log().lines())
        log += line + "\n";
    ASSERT_EQ(rows.size(), 4u) << log;
    EXPECT_EQ(rows[1].phone, "222");
    EXPECT_TRUE(rows[1].success);
    EXPECT_EQ(rows[2].errMsg, "skipped (inactive)");
    EXPECT_EQ(rows[3].phone, "111");
    EXPECT_TRUE(rows[3].success);
    EXPECT_EQ(w.dials(), 2);
}


// ---------------------------------------------------------------- several lines

// The distribution over several scripted modems, one per line.
struct LinesWindow {
    FixedClock clock{{2026, 12, 16, 9, 0, 0}}; // a Wednesday
    ScopedClock scope{clock};
    program::testing::TempHome home;
    std::vector<std::unique_ptr<peers::ScriptedModem>> modems;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<app::testing::ScriptedAnswers> answers;

    // `devices`: a device path for a line; empty: a scripted modem of its own.
    LinesWindow(const std::vector<std::string>& phones, std::vector<std::string> devices)
    {
        for (auto& device : devices)
            if (device.empty()) {
                modems.push_back(std::make_unique<peers::ScriptedModem>());
                device = modems.back()->path();
            }
        window = std::make_unique<MainWindow>(app::testing::testWindowOptions(home / "nimbra", home.path()));
        window->startTimer().stop();
        answers = std::make_unique<app::testing::ScriptedAnswers>(*window);
        auto& s = window->settings();
        s.lines.Line = devices;
        s.main.BusyWait = 5;
        window->distribution().setPauseBeforeCall(std::chrono::milliseconds(0));
        window->preview()->setPage(testing::testPage());
        data::TableView& users = window->data().subscribers();
        for (const auto& phone : phones) {
            data::Record row = users.newRecord();
            data::setRecordValue(row, "Phone", phone);
            data::setRecordValue(row, "Active", true);
            data::setRecordValue(row, "WorkDays", "1234567");
            users.append(row);
        }
        users.open();
    }
    void startModems()
    {
        for (auto& modem : modems)
            modem->start();
    }

    std::vector<CallRow> calls() const { return callRows(*window); }
    int logged(const std::string& text) const { return loggedCount(*window, text); }
    bool finished(int ms) const
    {
        return QTest::qWaitFor([&] { return logged("Отправка факсов завершена") > 0; }, ms);
    }
    int dials() const
    {
        int n = 0;
        for (const auto& modem : modems)
            for (const auto& c : modem->commands())
                n += c.starts_with("ATD");
        return n;
    }
    std::string log() const
    {
        std::string text;
        for (const auto& line : window->log().lines())
            text += line + "\n";
        for (size_t i = 0; i < modems.size(); ++i) {
            text += "modem " + std::to_string(i + 1) + ":";
            for (const auto& c : modems[i]->commands())
                text += " " + c;
            text += "\n";
        }
        return text;
    }
};

TEST(DistributionLines, EveryLineCarriesCallsAndEverySubscriberGetsOneFax)
{
    LinesWindow w({"111", "222", "333", "444", "555", "666", "777"}, {"", "", ""});
    w.startModems();
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished(30000)) << w.log();
    std::map<std::string, int> successes;
    for (const auto& row : w.calls()) {
        EXPECT_TRUE(row.success) << row.phone << " " << row.errMsg;
        ++successes[row.phone];
    }
    EXPECT_EQ(successes.size(), 7u);
    for (const auto& [phone, count] : successes)
        EXPECT_EQ(count, 1) << phone;
    for (auto& modem : w.modems) {
        const auto commands = modem->commands();
        EXPECT_GT(std::count_if(commands.begin(), commands.end(), [](const auto& c) { return c.starts_with("ATD"); }), 0);
    }
    EXPECT_EQ(w.logged("Отправка факсов завершена"), 1);
}

TEST(DistributionLines, TheStopQuestionWithThreeLinesInTheirCalls)
{
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        LinesWindow w({"111", "222", "333", "444", "555", "666"}, {"", "", ""});
        for (auto& modem : w.modems)
            modem->script().replies["ATD"] = {""}; // each line's first call hangs until cancelled
        w.window->settings().main.DialWait = 60;
        w.startModems();
        app::FaxStatusWindow* status = w.window->faxStatusWindow();
        const auto calling = [&] {
            int n = 0;
            for (int r = 0; r < status->rowCount(); ++r)
                n += status->cancelButton(r)->isEnabled();
            return n;
        };
        int callingWhenAsked = -1;
        int dialsWhenAsked = -1;
        w.answers->onQuestion("Остановить рассылку факсов?", [&] {
            callingWhenAsked = calling();
            dialsWhenAsked = w.dials();
            QPushButton* button = answer == Answer::Yes ? w.window->prompt()->yesButton() : w.window->prompt()->noButton();
            button->click();
        });
        w.window->distribution().StartDistribution();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.dials() == 3 && calling() == 3; }, 20000)) << w.log();
        status->cancelButton(1)->click(); // the operator's Cancel on the second line
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.answers->count("Остановить рассылку факсов?") == 1; }, 20000));
        QTest::qWait(100);
        EXPECT_EQ(callingWhenAsked, 2) << "the other lines go on with their calls meanwhile";
        EXPECT_EQ(dialsWhenAsked, 3);

        if (answer == Answer::Yes) {
            ASSERT_TRUE(w.finished(60000)) << w.log();
            // Every line stopped: three cancelled calls, nothing else.
            const auto rows = w.calls();
            ASSERT_EQ(rows.size(), 3u) << w.log();
            for (const auto& row : rows)
                EXPECT_EQ(row.errMsg, "Cancel requested");
            EXPECT_EQ(w.dials(), 3);
            EXPECT_EQ(w.logged("Рассылка остановлена"), 1);
            EXPECT_EQ(w.logged("Запуск режима \"большого\" повтора неотправленного"), 0);
            EXPECT_EQ(w.answers->count("Остановить рассылку факсов?"), 1);
        } else {
            // The other two calls cancelled one after the other, each answered No.
            for (int row : {0, 2}) {
                w.answers->answer("Остановить рассылку факсов?", Answer::No);
                const int asked = w.answers->count("Остановить рассылку факсов?");
                status->cancelButton(row)->click();
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return w.answers->count("Остановить рассылку факсов?") == asked + 1; }, 20000));
            }
            ASSERT_TRUE(w.finished(120000)) << w.log();
            std::map<std::string, int> successes;
            int cancelled = 0;
            for (const auto& row : w.calls()) {
                successes[row.phone] += row.success;
                cancelled += row.errMsg == "Cancel requested";
            }
            EXPECT_EQ(cancelled, 3);
            EXPECT_EQ(successes.size(), 6u);
            for (const auto& [phone, count] : successes)
                EXPECT_EQ(count, 1) << phone;
            EXPECT_EQ(w.logged("Рассылка остановлена"), 0);
            EXPECT_EQ(w.logged("завершена неудачно"), 0) << "a cancel is no attempt";
        }
        EXPECT_EQ(w.logged("Отправка факсов завершена"), 1);
    }
}

TEST(DistributionLines, ALineWhosePortCannotBeOpenedLeavesTheDayToTheOthers)
{
    // Three lines, the second without a device: its call is logged with the
    // error and its subscriber goes to another line.
    LinesWindow w({"111", "222", "333", "444"}, {"", "/nonexistent/modem", ""});
    w.startModems();
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished(120000)) << w.log();
    std::map<std::string, int> successes;
    std::vector<CallRow> failures;
    for (const auto& row : w.calls()) {
        if (row.success)
            ++successes[row.phone];
        else
            failures.push_back(row);
    }
    ASSERT_EQ(failures.size(), 1u) << w.log();
    EXPECT_FALSE(failures[0].errMsg.empty());
    EXPECT_EQ(successes.size(), 4u);
    for (const auto& [phone, count] : successes)
        EXPECT_EQ(count, 1) << phone;
    EXPECT_EQ(w.logged("Отправка факсов завершена"), 1);
    bool told = false;
    for (const auto& line : w.window->log().lines())
        told = told || line.find("Линия 2 (/nonexistent/modem) не работает: ") != std::string::npos;
    EXPECT_TRUE(told) << w.log();
}

TEST(DistributionLines, TheOnlyLineCannotBeOpenedAndTheDayStillEnds)
{
    // The one line of ComDevice (no "Lines" section): the call that could not
    // start is logged, no line is left, and the distribution ends once,
    // without a repeat pass on a line that does not work.
    DistributionWindow w({{"111"}, {"222"}});
    w.window->settings().main.ComDevice = "/nonexistent/modem";
    w.window->distribution().StartDistribution();
    ASSERT_TRUE(w.finished(60000));
    QTest::qWait(200);
    const auto rows = w.calls();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].phone, "111");
    EXPECT_FALSE(rows[0].success);
    EXPECT_FALSE(rows[0].errMsg.empty());
    EXPECT_EQ(loggedCount(*w.window, "Ни одна линия факса не работает: рассылка остановлена"), 1);
    EXPECT_EQ(loggedCount(*w.window, "Запуск режима \"большого\" повтора неотправленного"), 0);
    EXPECT_EQ(loggedCount(*w.window, "Отправка факсов завершена"), 1);
    EXPECT_FALSE(w.window->distribution().running());
}

} // namespace
// The setting "ECM" reaches the call: a far end that offers error correction
// gets it only while the box is ticked. (The header line's rows are checked
// at the receiver by the demo day.)
TEST(DistributionWindow, TheSettingDecidesErrorCorrection)
{
    for (const bool ecm : {false, true}) {
        SCOPED_TRACE(ecm ? "ECM on" : "ECM off");
        DistributionWindow w({{"111"}});
        w.modem.script().dis = {0x00, 0xEE, 0x81, 0x44}; // 2-D, ECM and T.6 offered
        auto& s = w.window->settings();
        s.misc.Ecm = ecm;
        s.misc.HeaderLine = "Прогноз погоды";
        w.window->distribution().StartDistribution();
        ASSERT_TRUE(w.finished(120000));
        ASSERT_EQ(w.calls().size(), 1u);
        EXPECT_TRUE(w.calls()[0].success) << w.calls()[0].errMsg;
        int dcsEcm = -1, pps = 0;
        for (const auto& f : w.modem.frames()) {
            if (f.fcf == 0x83 && f.fif.size() >= 4)
                dcsEcm = f.fif[3] & 0x04;
            pps += f.fcf == 0xBF;
        }
        EXPECT_EQ(dcsEcm, ecm ? 0x04 : 0x00);
        EXPECT_EQ(pps, ecm ? 1 : 0);
    }
}

} // namespace nimbra::distribution
