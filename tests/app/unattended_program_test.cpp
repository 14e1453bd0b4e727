// The real program's unattended day with the faults a real morning brings:
// a dial-up link that comes up seconds after the dial (stand-ins of pon and
// poff first on PATH), a close (SIGTERM, as a service stop sends) while a
// question is open, a modem port that cannot be opened, a start after the
// --not-after time. The clock is the morning of 14 December 2026, the day the
// fixture pages describe.
#include "common/cp1251.h"
#include "common/log_sink.h"
#include "data/table_preparation.h"
#include "data/table_view.h"
#include "data/tables.h"
#include "faxsend/port_lock.h"
#include "peers/dialup_link.h"
#include "peers/mail_servers.h"
#include "peers/scripted_modem.h"
#include "program/temp_home.h"
#include "program_run.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace nimbra::app {
namespace {

using forecast::test::readFixture;
using forecast::test::TestHttpServer;
using peers::DialupLink;
using program::testing::TempHome;
using program::testing::writeBytes;
using testing::ProgramRun;
namespace fs = std::filesystem;

constexpr const char* kMorning = "2026-12-14 08:00:00";
const char* const kWeatherPath = "/towns/26781.htm";
const char* const kRatesPath = "/rates";

// The log lines after "Завершение работы Nimbra" (the close handler's last
// log line), which must not show anything started.
std::vector<std::string> afterTheClose(ProgramRun& p)
{
    const std::vector<std::string> log = p.logLines();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (ProgramRun::message(log[i]) == "Завершение работы Nimbra")
            return {log.begin() + std::ptrdiff_t(i) + 1, log.end()};
    ADD_FAILURE() << "the program did not close the ordinary way";
    return {};
}

// What may not appear once the program is closing: the start of a run, a
// mail session, a distribution or a call.
void expectNothingStartedAfterTheClose(ProgramRun& p)
{
    for (const auto& line : afterTheClose(p))
        for (const char* started : {"Запущена работа", "Запущен MailRobot", "Запущена отправка факсов",
                                    "Отправка факса по номеру", "Выход в интернет", "Запуск режима"})
            EXPECT_EQ(ProgramRun::message(line).find(started), std::string::npos) << line << "\n" << p.errorText();
}

// A program folder whose settings take the pages from a loopback server.
struct Day {
    TempHome home;
    fs::path folder = home / "nimbra";
    TestHttpServer server;
    ProgramRun program;
    ProgramRun::Environment env;

    Day()
    {
        fs::create_directories(folder);
        server.route(kWeatherPath, {200, "text/html; charset=utf-8",
                                    QByteArray::fromStdString(readFixture("weather_moscow.htm")), {}, -1});
        server.route(kRatesPath, {200, "text/html; charset=utf-8",
                                  QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {}, -1});
        env.fakeTime = kMorning;
    }
    // Nimbra.ini with the pages' addresses, a short download wait and `more`.
    void settings(const std::string& main, const std::string& more = {})
    {
        writeBytes(folder / "Nimbra.ini",
                   utf8ToCp1251("[main]\r\nUrl=" + server.url(kWeatherPath).toStdString() + "\r\nTimeOut=3\r\n" + main
                                + "[Currency]\r\nUrl=" + server.url(kRatesPath).toStdString() + "\r\n" + more));
    }
    // A subscriber who works every day.
    void subscriber(const std::string& phone, bool active = true)
    {
        data::Database db(folder);
        NullLog log;
        data::PrepareTables(db, 30, log, DateTime{2026, 12, 14, 7, 0, 0});
        data::TableView users(db, data::kSubscriberView.table, data::kSubscriberView.orderBy);
        users.open();
        data::Record row = users.newRecord();
        data::setRecordValue(row, "Phone", phone);
        data::setRecordValue(row, "WorkDays", "1234567");
        data::setRecordValue(row, "Active", active);
        users.append(row);
    }
    void start(const QStringList& args)
    {
        program.start(folder, args, env);
        ASSERT_TRUE(program.started());
    }
};

TEST(UnattendedProgram, ADialUpDayLoadsItsPagesAtTheFirstAttemptAndHangsUp)
{
    Day d;
    writeBytes(d.home / "weather.htm", readFixture("weather_moscow.htm"));
    writeBytes(d.home / "rates.htm", readFixture("currency_2026-12-15.htm"));
    // The link: the pages' server comes up two seconds after the dial, as a
    // modem's connection does; poff takes a second to let go.
    const int port = peers::unusedPort();
    DialupLink link(d.home / "link", {.delay = 2, .release = 1, .port = port,
                                      .pages = {{kWeatherPath, d.home / "weather.htm"}, {kRatesPath, d.home / "rates.htm"}}});
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    writeBytes(d.folder / "Nimbra.ini",
               "[main]\r\nUrl=" + base + kWeatherPath + "\r\nTimeOut=3\r\nInternetConnect=1\r\nConnectionName=provider\r\n"
                   "[Currency]\r\nUrl=" + base + kRatesPath + "\r\n");
    d.env.pathFirst = link.bin();
    d.start({"/GETHTML"});

    ProgramRun& p = d.program;
    ASSERT_TRUE(p.waitForExit(120000)) << p.errorText();
    EXPECT_EQ(p.process().exitCode(), 0) << p.errorText();
    EXPECT_EQ(p.countLog("Подготовка факса завершена"), 1) << p.errorText();
    EXPECT_EQ(p.countLog("Запущена работа, попытка номер"), 1) << "the first attempt loads the pages";
    EXPECT_EQ(p.countLog("Ошибка при парсинге"), 0);
    EXPECT_EQ(link.ponCalls(), "provider updetach linkname provider\n");
    EXPECT_EQ(link.poffCalls(), "provider\n");
    const std::string requests = link.requests();
    EXPECT_NE(requests.find(kWeatherPath), std::string::npos) << requests;
    EXPECT_NE(requests.find(kRatesPath), std::string::npos) << requests;
    // The pages were asked for only once the link was up.
    const std::string dial = "Выход в интернет (соединение: provider)";
    std::vector<std::string> order;
    for (const auto& line : p.logLines())
        for (const std::string& step : {dial, std::string("Готово"), std::string("WebBrowser1: загрузка"),
                                       std::string("Отключение от интернет")})
            if (ProgramRun::message(line).starts_with(step) && (order.empty() ? step == dial : order.back() != step))
                order.push_back(step);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + std::min<std::size_t>(order.size(), 5)),
              (std::vector<std::string>{"Выход в интернет (соединение: provider)", "Готово", "WebBrowser1: загрузка",
                                        "Отключение от интернет", "Готово"}))
        << p.errorText();
}

TEST(UnattendedProgram, ALinkThatNeverComesUpFailsWithinItsTimeOutAndTheRunGoesOn)
{
    Day d;
    DialupLink link(d.home / "link", {.never = true, .pages = {}});
    d.settings("InternetConnect=1\r\nConnectionName=provider\r\nDialTimeOut=5\r\nUrl=http://127.0.0.1:" +
               std::to_string(peers::unusedPort()) + "/down\r\n");
    d.env.pathFirst = link.bin();
    d.start({"/AUTORUN"});

    ProgramRun& p = d.program;
    ASSERT_TRUE(p.waitForLog("Соединение provider не установлено за 5 сек, pppd остановлен", 40000)) << p.errorText();
    // As after any failed dial: the wait, then the pages that did not load.
    ASSERT_TRUE(p.waitForLog("Ожидание загрузки завершено", 30000)) << p.errorText();
    const auto log = p.logLines();
    int dialled = -1, failed = -1;
    for (int i = 0; i < int(log.size()); ++i) {
        if (ProgramRun::message(log[i]) == "Выход в интернет (соединение: provider)")
            dialled = i;
        if (ProgramRun::message(log[i]).starts_with("Соединение provider не установлено"))
            failed = i;
    }
    ASSERT_GE(dialled, 0);
    const int waited = testing::logSecondOfDay(log[failed]) - testing::logSecondOfDay(log[dialled]);
    EXPECT_GE(waited, 4);
    EXPECT_LE(waited, 12);
    EXPECT_TRUE(link.poffCalls().empty()) << "no link, nothing to hang up";
    p.terminate();
    ASSERT_TRUE(p.waitForExit(30000));
    expectNothingStartedAfterTheClose(p);
}

TEST(UnattendedProgram, ASignalWhileAQuestionIsOpenStartsNothingMore)
{
    struct Case {
        const char* what;
        std::function<void(Day&)> prepare;
        QStringList args;
        const char* waitFor;     // the log line after which the question is open
        int settleMs;            // then this long, so that the question is on the screen
    };
    std::unique_ptr<peers::ScriptedModem> modem;
    const Case cases[] = {
        {"the mail robot's retry question",
         [](Day& d) {
             const std::string down = std::to_string(peers::unusedPort());
             d.settings("", "[MailRobot]\r\nActive=1\r\nemail=robot@example.com\r\npop3=127.0.0.1\r\nsmtp=127.0.0.1\r\n"
                            "Pop3Port=" + down + "\r\nSmtpPort=" + down + "\r\nAdrCount=1\r\nAddress1=boss@example.com\r\n");
         },
         {"/MAILROBOT"}, "Неудачная почтовая сессия", 1500},
        {"the distribution question",
         [](Day& d) { d.settings(""); }, {"/AUTORUN"}, "Подготовка факса завершена", 500},
        {"a busy line's wait",
         [&modem](Day& d) {
             modem = std::make_unique<peers::ScriptedModem>((d.home / "modem").string());
             modem->script().replies["ATD"] = {"BUSY", "BUSY", "BUSY"};
             modem->start();
             d.subscriber("555-0101");
             d.settings("ComDevice=" + modem->path() + "\r\nBusyWait=120\r\nDialWait=10\r\n");
             d.env.lockFolder = d.home / "locks";
             fs::create_directories(d.env.lockFolder);
         },
         {"/AUTORUN"}, "Попытка отправки №1 завершена неудачно", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Day d;
        c.prepare(d);
        d.start(c.args);
        ProgramRun& p = d.program;
        ASSERT_TRUE(p.waitForLog(c.waitFor, 120000)) << p.errorText();
        QTest::qWait(c.settleMs);
        p.terminate();
        ASSERT_TRUE(p.waitForExit(30000)) << "still running after SIGTERM:\n" << p.errorText();
        EXPECT_EQ(p.process().exitCode(), 0) << p.errorText();
        expectNothingStartedAfterTheClose(p);
        modem.reset();
    }
}

TEST(UnattendedProgram, AStageThatFailsStillEndsTheRunWithTheReportAndAFailedStatus)
{
    Day d;
    // The modem's port is held by another program (this test): no call can start.
    peers::ScriptedModem modem((d.home / "modem").string());
    modem.start();
    d.env.lockFolder = d.home / "locks";
    fs::create_directories(d.env.lockFolder);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
    writeBytes(d.env.lockFolder / fax::PortLock::fileName(modem.path()), pid);
    d.subscriber("555-0100", false); // passed over: the call log has a row to report
    d.subscriber("555-0101");
    d.settings("ComDevice=" + modem.path() + "\r\n", "[misc]\r\nSaveCallList=1\r\n");
    d.start({"/AUTORUN"});

    ProgramRun& p = d.program;
    // "Закрыть информер?" takes its 60 seconds.
    ASSERT_TRUE(p.waitForExit(200000)) << p.errorText();
    EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.process().exitCode(), 1) << p.errorText();
    std::vector<std::string> messages;
    for (const auto& line : p.logLines())
        messages.push_back(ProgramRun::message(line));
    const auto at = [&](const std::string& start) {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].starts_with(start))
                return int(i);
        return -1;
    };
    const int failed = at("Линия 1 ");
    ASSERT_GE(failed, 0) << p.errorText();
    EXPECT_NE(messages[std::size_t(failed)].find("занят процессом " + std::to_string(::getpid())), std::string::npos)
        << messages[std::size_t(failed)];
    EXPECT_GT(at("Отправка факсов завершена"), failed);
    EXPECT_GT(at("Завершение работы Nimbra"), at("Отправка факсов завершена"));
    EXPECT_GT(at("Ни одна линия факса не работает: рассылка остановлена"), failed);
    EXPECT_EQ(at("Запуск режима"), -1) << "no repeat pass after the failure";
    // The report of the calls made (none) was saved.
    bool report = false;
    for (const auto& e : fs::directory_iterator(d.folder))
        report = report || e.path().filename().string().ends_with(" Report.txt");
    EXPECT_TRUE(report);
}

TEST(UnattendedProgram, AnUnattendedStartAfterTheLatestHourCallsNobody)
{
    Day d;
    d.settings("");
    d.subscriber("555-0101");
    d.env.fakeTime = "2026-12-14 13:30:00"; // a PC switched on after lunch makes up the missed morning
    d.start({"--not-after", "12:00", "/AUTORUN"});
    ProgramRun& p = d.program;
    ASSERT_TRUE(p.waitForExit(60000)) << p.errorText();
    EXPECT_EQ(p.process().exitCode(), 1);
    EXPECT_EQ(p.countLog("Запуск в 13:30 позже 12:00: слишком поздно для рассылки, абоненты не обзваниваются"), 1)
        << p.errorText();
    EXPECT_EQ(p.countLog("Запущена работа"), 0);
    EXPECT_EQ(p.countLog("Отправка факса"), 0);
}

} // namespace
} // namespace nimbra::app
