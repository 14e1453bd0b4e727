// The data tabs as the operator uses them: search boxes with their timer and
// Enter, the double-click toggle, the report options' questions, and saving
// and printing the report.
#include "app/data/data_controller.h"
#include "app/data/data_navigator.h"
#include "app/main_window.h"
#include "app/tabs/call_log_tab.h"
#include "app/tabs/currency_log_tab.h"
#include "app/tabs/grid_tab.h"
#include "app/tabs/towns_tab.h"
#include "app/tabs/users_tab.h"
#include "data/call_log.h"
#include "data_test_support.h"
#include "program/program_folder.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include "common/clock.h"
#include "common/cp1251.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::app;
using dbftest::TempFolder;

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "data_controller_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// A shell that records what it is told and answers questions from a script.
class TestShell : public program::Shell {
public:
    explicit TestShell(const std::filesystem::path& root) : folder_(root) {}
    void writeLog(std::string_view text) override { log.writeLog(text); }
    void writeLogPlain(std::string_view text) override { log.writeLogPlain(text); }
    program::Answer AskTimed(const program::TimedQuestion& question) override
    {
        asked.push_back(question.text);
        return answer;
    }
    void setStage(std::string_view) override {}
    void tickStage(program::StageItem, bool) override {}
    void setProgress(int, int) override {}
    void setMailStatus(std::string_view) override {}
    void processPendingEvents() override { QApplication::processEvents(); }
    void showTab(program::BottomTab tab) override { shownTab = tab; }
    void showTab(program::TopTab) override {}
    program::Settings& settings() override { return settingsValue; }
    void settingsChanged() override {}
    program::RunState& runState() override { return state; }
    const program::ProgramFolder& folder() const override { return folder_; }

    MemoryLog log;
    std::vector<std::string> asked;
    program::Answer answer = program::Answer::Yes;
    std::optional<program::BottomTab> shownTab;
    program::Settings settingsValue;
    program::RunState state;

private:
    program::ProgramFolder folder_;
};

// The data tabs and option boxes as the main window has them.
struct Window {
    TempFolder dir;
    FixedClock clock {DateTime {2026, 12, 15, 9, 5, 7, 0}};
    ScopedClock useClock {clock};
    TestShell shell {dir.path()};
    GridTab users {GridTab::Parts {.navigator = true, .refresh = true, .search = true}};
    GridTab towns {GridTab::Parts {.navigator = true, .refresh = true}};
    GridTab calls {GridTab::Parts {.navigator = true, .refresh = true, .search = true, .readOnly = true}};
    GridTab report {GridTab::Parts {.title = QStringLiteral("Сводный отчёт об отправке за сегодняшний день"), .refresh = true,
                                    .readOnly = true}};
    GridTab currencyLog {GridTab::Parts {.readOnly = true}};
    QCheckBox saveCallList, sendReport, saveNativeInfo, sendNativeInfo;
    QTimer searchTimer;
    DataController data {shell, {&users, &towns, &calls, &report, &currencyLog},
                         {&saveCallList, &sendReport, &saveNativeInfo, &sendNativeInfo}, searchTimer};

    Window()
    {
        searchTimer.setInterval(1000);
        searchTimer.setSingleShot(true);
        data.prepareTables();
        data.openViews();
    }
    void addSubscriber(const char* phone, const char* name)
    {
        auto row = data.subscribers().newRecord();
        data::setRecordValue(row, "PHONE", phone);
        data::setRecordValue(row, "USERNAME", name);
        data.subscribers().append(row);
        data::appendCallRow(data.callLog(), phone, true, "");
    }
};

std::vector<std::string> phones(data::TableView& view)
{
    std::vector<std::string> out;
    for (int r = 0; r < view.rowCount(); ++r)
        out.push_back(view.at(r, "PHONE").toText());
    return out;
}

} // namespace

TEST(DataTabs, SearchRunsASecondAfterTypingOrAtEnterInBothGrids)
{
    ensureApplication();
    Window w;
    w.addSubscriber("44-12-00", "Иванов");
    w.addSubscriber("55-00-00", "Склад 12");
    w.addSubscriber("66-00-00", "Петров");
    QLineEdit* userBox = w.users.searchBox();
    QLineEdit* callBox = w.calls.searchBox();

    QTest::keyClicks(userBox, "12");
    EXPECT_EQ(callBox->text(), "12");
    EXPECT_EQ(w.data.subscribers().rowCount(), 3); // not yet
    QTest::qWait(1300);
    EXPECT_EQ(phones(w.data.subscribers()), (std::vector<std::string> {"44-12-00", "55-00-00"}));
    EXPECT_EQ(phones(w.data.callLog()), (std::vector<std::string> {"44-12-00"}));

    callBox->setText(QStringLiteral("петр")); // typing in the call log box fills the other one
    EXPECT_EQ(userBox->text(), QStringLiteral("петр"));
    QTest::keyClick(userBox, Qt::Key_Return);
    EXPECT_EQ(phones(w.data.subscribers()), (std::vector<std::string> {"66-00-00"}));
    EXPECT_TRUE(phones(w.data.callLog()).empty());

    userBox->clear();
    QTest::qWait(1300);
    EXPECT_EQ(w.data.subscribers().rowCount(), 3);
    EXPECT_EQ(w.data.callLog().rowCount(), 3);
    EXPECT_TRUE(w.users.refreshButton()->isEnabled());
}

TEST(DataTabs, DoubleClickFlipsALogicalCell)
{
    ensureApplication();
    Window w;
    w.addSubscriber("44-12-00", "Иванов");
    QTableView* grid = w.users.grid();
    const int hideTel = w.data.subscribers().fieldIndex("HIDETEL");
    const QModelIndex cell = grid->model()->index(0, hideTel);
    grid->setCurrentIndex(cell);
    emit grid->doubleClicked(cell);
    EXPECT_EQ(w.shell.state.SelectedColumn, hideTel);
    EXPECT_EQ(w.data.database().queryValue("select HideTel from UserList").toInt(), 1);
    EXPECT_EQ(grid->model()->data(cell).toString(), "True");
    const QModelIndex phone = grid->model()->index(0, w.data.subscribers().fieldIndex("PHONE"));
    emit grid->doubleClicked(phone);
    EXPECT_EQ(w.data.database().queryValue("select Phone from UserList").toText(), "44-12-00");
}

TEST(DataTabs, ADistributionLocksEverythingThatWouldMoveTheSubscriberView)
{
    ensureApplication();
    Window w;
    w.addSubscriber("44-12-00", "Иванов");
    w.addSubscriber("55-00-00", "Склад 12");
    w.addSubscriber("66-00-00", "Петров");
    data::TableView& users = w.data.subscribers();
    users.first(); // the distribution's cursor
    QWidget* const locked[] = {w.users.grid(), w.users.refreshButton(), w.users.searchBox(), w.calls.searchBox()};

    QTest::keyClicks(w.users.searchBox(), "12"); // typed just before the distribution starts
    w.data.setSubscriberGridEnabled(false);
    for (QWidget* widget : locked)
        EXPECT_FALSE(widget->isEnabled()) << widget->metaObject()->className();
    EXPECT_TRUE(w.calls.refreshButton()->isEnabled()); // the call log's refresh moves no subscriber

    // The search the timer asks for waits; the grid shows who is called.
    QTest::qWait(1300);
    EXPECT_EQ(users.rowCount(), 3);
    w.data.showSubscriberBeingCalled("55-00-00");
    EXPECT_EQ(w.users.grid()->currentIndex().row(), 1);
    w.data.showSubscriberBeingCalled("99-99-99"); // nobody: the grid stays
    EXPECT_EQ(w.users.grid()->currentIndex().row(), 1);
    EXPECT_EQ(users.position(), 0) << "showing a subscriber does not move the cursor";

    // The end of the distribution unlocks, and the waiting search runs.
    w.data.setSubscriberGridEnabled(true);
    for (QWidget* widget : locked)
        EXPECT_TRUE(widget->isEnabled()) << widget->metaObject()->className();
    EXPECT_EQ(phones(users), (std::vector<std::string>{"44-12-00", "55-00-00"}));

    // A refresh button that a failed search left disabled stays so after a lock.
    w.users.refreshButton()->setEnabled(false);
    w.data.setSubscriberGridEnabled(false);
    w.data.setSubscriberGridEnabled(true);
    EXPECT_FALSE(w.users.refreshButton()->isEnabled());
}

TEST(DataTabs, TheGridTakesNothingButAPhoneNumberAsAPhone)
{
    ensureApplication();
    Window w;
    w.addSubscriber("44-12-00", "Иванов");
    std::vector<QString> errors;
    w.data.setErrorHandler([&](const QString& text) { errors.push_back(text); });
    QAbstractItemModel* model = w.users.grid()->model();
    const int phone = w.data.subscribers().fieldIndex("PHONE");
    const int name = w.data.subscribers().fieldIndex("USERNAME");
    struct Case {
        const char* typed;
        int column;
        bool taken;
    } cases[] = {
        {"555;S0=1", phone, false}, {"777&W", phone, false}, {"12-34-56\nATZ", phone, false},
        {"8 (495) 123-45-67", phone, true}, {"9W,123#", phone, true}, {"", phone, true},
        {"Склад; Ёж & Co", name, true}, // only the phone is a phone number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        errors.clear();
        EXPECT_EQ(model->setData(model->index(0, c.column), QString::fromUtf8(c.typed), Qt::EditRole), c.taken);
        if (c.taken) {
            EXPECT_TRUE(errors.empty());
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Номер телефона \"") + QString::fromUtf8(c.typed)
                                         + QStringLiteral("\" не принят")))
            << errors[0].toStdString();
    }
    auto* navigator = w.users.navigatorBar()->findChild<DataNavigator*>();
    ASSERT_NE(navigator, nullptr);
    navigator->button(DataNavigator::Cancel)->click();
    EXPECT_EQ(w.data.database().queryValue("select Phone from UserList").toText(), "44-12-00");
}

TEST(DataTabs, ReportOptionsAskOnlyWhenTheOperatorBreaksTheirRule)
{
    ensureApplication();
    struct Case {
        const char* name;
        bool saveCallList, sendReport, saveNativeInfo, sendNativeInfo;  // before the click
        QCheckBox Window::*clicked;
        bool yes;
        const char* question;                                            // nullptr: none asked
        bool afterSaveCallList, afterSendReport, afterSaveNativeInfo, afterSendNativeInfo;
    } cases[] = {
        {"send report, yes", false, false, false, false, &Window::sendReport, true,
         "Необходимо включить опцию \"Сохранить отчёт\". Сделать это?", true, true, false, false},
        {"send report, no", false, false, false, false, &Window::sendReport, false,
         "Необходимо включить опцию \"Сохранить отчёт\". Сделать это?", false, false, false, false},
        {"clear save, yes", true, true, false, false, &Window::saveCallList, true,
         "Активна опция \"Отправить отчёт\" в Mail Robot. Отключить её?", false, false, false, false},
        {"clear save, no", true, true, false, false, &Window::saveCallList, false,
         "Активна опция \"Отправить отчёт\" в Mail Robot. Отключить её?", true, true, false, false},
        {"send native, yes", false, false, false, false, &Window::sendNativeInfo, true,
         "Необходимо включить опцию \"Сохранять исходный факс прогноз\". Сделать это?", false, false, true, true},
        {"clear native, no", false, false, true, true, &Window::saveNativeInfo, false,
         "Активна опция \"Отправить исходный факс прогноз\" в Mail Robot. Отключить её?", false, false, true, true},
        {"send report with save on", true, false, false, false, &Window::sendReport, true, nullptr, true, true, false, false},
    };
    for (const auto& c : cases) {
        Window w;
        // Loading the settings sets the boxes without a question, whatever they hold.
        std::vector<QString> asked;
        w.data.setOptionQuestion([&](const QString& q) {
            asked.push_back(q);
            return c.yes;
        });
        w.saveCallList.setChecked(c.saveCallList);
        w.sendReport.setChecked(c.sendReport);
        w.saveNativeInfo.setChecked(c.saveNativeInfo);
        w.sendNativeInfo.setChecked(c.sendNativeInfo);
        ASSERT_TRUE(asked.empty()) << c.name;
        (w.*c.clicked).click();
        if (c.question) {
            ASSERT_EQ(asked.size(), 1u) << c.name;
            EXPECT_EQ(asked[0], QString::fromUtf8(c.question)) << c.name;
        } else {
            EXPECT_TRUE(asked.empty()) << c.name;
        }
        EXPECT_EQ(w.saveCallList.isChecked(), c.afterSaveCallList) << c.name;
        EXPECT_EQ(w.sendReport.isChecked(), c.afterSendReport) << c.name;
        EXPECT_EQ(w.saveNativeInfo.isChecked(), c.afterSaveNativeInfo) << c.name;
        EXPECT_EQ(w.sendNativeInfo.isChecked(), c.afterSendNativeInfo) << c.name;
    }
}

TEST(DataTabs, SaveReportWritesTheTextAndPrintsItWhenAsked)
{
    ensureApplication();
    Window w;
    std::vector<std::string> pdfs;
    w.data.setPrinterFactory([&] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        pdfs.push_back((w.dir / ("print" + std::to_string(pdfs.size()) + ".pdf")).string());
        printer->setOutputFileName(QString::fromStdString(pdfs.back()));
        return printer;
    });
    const auto reportFile = w.dir / "15-12-2026 09-05 Report.txt";

    w.shell.settingsValue.misc.SaveCallList = true; // but the call log is empty
    w.data.SaveReport();
    EXPECT_FALSE(std::filesystem::exists(reportFile));
    EXPECT_FALSE(std::filesystem::exists(w.dir / "Report.dbf"));

    w.addSubscriber("44-12-00", "Иванов");
    w.shell.settingsValue.misc.SaveCallList = false;
    w.data.SaveReport();
    EXPECT_FALSE(std::filesystem::exists(reportFile));

    w.shell.settingsValue.misc.SaveCallList = true;
    w.shell.settingsValue.misc.PrintCallList = true;
    w.shell.answer = program::Answer::Yes;
    w.data.SaveReport();
    EXPECT_EQ(w.shell.shownTab, program::BottomTab::Report);
    EXPECT_EQ(w.data.report().rowCount(), 1);
    const std::string text = dbftest::readFile(reportFile);
    EXPECT_NE(text.find(utf8ToCp1251("| 44-12-00 | True    |        | Иванов   |        | \r\n")), std::string::npos) << text;
    EXPECT_EQ(w.shell.asked, (std::vector<std::string> {"Распечатать отчёт"}));
    EXPECT_TRUE(w.shell.log.contains("Отчёт распечатывается"));
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_GT(std::filesystem::file_size(pdfs[0]), 0u);

    w.shell.answer = program::Answer::No;
    w.data.SaveReport();
    EXPECT_EQ(pdfs.size(), 1u);
}

TEST(DataTabs, TheCallLogGridOpensOnItsLastCallReadsFewRowsAndShowsNewCalls)
{
    ensureApplication();
    Window w;
    constexpr int kCalls = 20000;
    data::Database& db = w.data.database();
    db.execute("begin");
    for (int i = 0; i < kCalls; ++i)
        db.execute("insert into CallList values(?,?,?,?,?)", {"p" + std::to_string(i), 46000 + i / 1000, "09:00:00", 1, ""});
    db.execute("commit");
    w.data.openViews();

    QTableView* grid = w.calls.grid();
    QAbstractItemModel* model = grid->model();
    ASSERT_EQ(model->rowCount(), kCalls);
    EXPECT_EQ(grid->currentIndex().row(), kCalls - 1);
    EXPECT_EQ(model->index(kCalls - 1, 0).data().toString(), QStringLiteral("p19999"));
    // The widths come from the first rows; the rest stays on disk until shown.
    EXPECT_LE(w.data.callLog().keptBlocks(), 4);

    data::appendCallRow(w.data.callLog(), "44-12-00", false, "busy");
    ASSERT_EQ(model->rowCount(), kCalls + 1);
    EXPECT_EQ(model->index(kCalls, 0).data().toString(), QStringLiteral("44-12-00"));
    EXPECT_EQ(model->index(kCalls, 4).data().toString(), QStringLiteral("busy"));
}

TEST(DataTabs, TheProgramStartsInAnEmptyFolderWithTheTablesOnTheirTabs)
{
    ensureApplication();
    TempFolder home;
    std::filesystem::create_directory(home / "peers");
    MainWindow::Options options;
    options.home = home.path();
    options.keyFile = home / "secret.key";
    options.peersFolder = home / "peers";
    MainWindow window(options);

    struct Case {
        GridTab* tab;
        const char* file;
        std::vector<QString> columns;
    } cases[] = {
        {window.usersTab(), "UserList.dbf",
         {"UIN", "PHONE", "USERNAME", "TOWNNAME", "FREETO", "HIDETEL", "WORKDAYS", "ACTIVE", "VALUTA"}},
        {window.callLogTab(), "CallList.dbf", {"PHONE", "CALLDATE", "CALLTIME", "SUCCESS", "ERRMSG"}},
        {window.currencyLogTab(), "Curr.dbf", {"GETAT", "CURRFOR", "KODEN", "KODEC", "NUMB", "CURR", "VALNAME"}},
        {window.townsTab(), "Towns.dbf", {"TOWNNAME", "URL", "DEFAULT"}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(std::filesystem::exists(home / c.file)) << c.file;
        QAbstractItemModel* model = c.tab->grid()->model();
        ASSERT_NE(model, nullptr) << c.file;
        std::vector<QString> columns;
        for (int i = 0; i < model->columnCount(); ++i)
            columns.push_back(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
        EXPECT_EQ(columns, c.columns) << c.file;
    }
    std::string log;
    for (const auto& line : window.log().lines())
        log += line + "\n";
    for (const char* line : {"Создаётся таблица UserList", "Создаётся таблица CallList", "Создаётся таблица Curr",
                             "Создаётся таблица Towns"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // A town added on its tab starts with the forecast page address of the settings.
    auto* navigator = window.townsTab()->navigatorBar()->findChild<DataNavigator*>();
    ASSERT_NE(navigator, nullptr);
    navigator->button(DataNavigator::Insert)->click();
    QAbstractItemModel* towns = window.townsTab()->grid()->model();
    towns->setData(towns->index(0, 0), QStringLiteral("Тверь"), Qt::EditRole);
    navigator->button(DataNavigator::Post)->click();
    EXPECT_EQ(window.data().database().queryValue("select URL from Towns where TownName = 'Тверь'").toText(),
              window.settings().main.Url);
}
