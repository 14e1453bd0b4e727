/*
 * Connects the data tabs' grids, search boxes and refresh buttons to five table views over one
 * database, which prepareTables builds once and openViews then binds and opens. Every accessor
 * first calls database(), so any use before prepareTables throws DataError, which guarded() passes
 * to errorHandler_. Searches run on Return or when the shared search timer fires.
 * setSubscriberGridEnabled locks the subscriber grid and the widgets that would move its cursor
 * during a distribution, then restores them and runs any search that was put off. Pairs of option
 * checkboxes are tied so that a click breaking their dependency asks the operator.
 */
#include "app/data/data_controller.h"

#include "app/data/data_navigator.h"
#include "app/data/report_printer.h"
#include "app/data/table_model.h"
#include "app/tabs/grid_tab.h"
#include "data/call_log.h"
#include "data/daily_report.h"
#include "data/table_editing.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "program/program_folder.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace nimbra::app {

using program::Answer;
using program::BottomTab;
using program::Shell;
namespace questions = program::questions;

namespace {

// How many rows of a grid its column widths are fitted to at start-up.
constexpr int kWidthSampleRows = 200;

} // namespace

// errorHandler_ writes to the shell log instead of showing a box, so failures from guarded actions
// and from the models' failed signal end up only in the log.
DataController::DataController(Shell& shell, const Tabs& tabs, const OptionBoxes& boxes, QTimer& searchTimer,
                               QObject* parent)
    : QObject(parent), shell_(shell), tabs_(tabs), boxes_(boxes), searchTimer_(searchTimer)
{
    // Each print gets a new high-resolution printer set to the default printer.
    printerFactory_ = [] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        useDefaultPrinter(*printer, QStringLiteral("отчёт не распечатан"));
        return printer;
    };
    errorHandler_ = [this](const QString& text) { shell_.writeLog(text.toStdString()); };
    // Only Yes gives true; No or closing the box counts as a refusal.
    askOption_ = [this](const QString& question) {
        return QMessageBox::warning(tabs_.users->window(), QStringLiteral("Nimbra"), question,
                                    QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    wireTabs();
    wireOptions();
}

// Models are made without a parent in bindGrid, so this object owns them; a model whose tab was
// never bound is null, and deleting it does nothing.
DataController::~DataController()
{
    // The models stop listening before the views go.
    for (TableModel* m : {subscriberModel_, callLogModel_, currencyModel_, townsModel_, reportModel_})
        delete m;
}

// Only std::exception is caught; any other throw goes on to the caller.
void DataController::guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        errorHandler_(QString::fromUtf8(e.what()));
    }
}

// Used as the guard by every accessor and by openViews: until prepareTables has set db_, this
// throws instead of letting callers dereference view pointers that are still null.
data::Database& DataController::database()
{
    if (!db_)
        throw data::DataError("Таблицы не открыты");
    return *db_;
}

// The database() call here is only the check; its result is unused.
data::TableView& DataController::subscribers() { database(); return *subscribers_; }
data::TableView& DataController::callLog() { database(); return *callLog_; }
data::TableView& DataController::currencyLog() { database(); return *currencyLog_; }
data::TableView& DataController::towns() { database(); return *towns_; }
data::TableView& DataController::report() { database(); return *report_; }

// The database and its views are built only on the first call; every call re-runs PrepareTables
// with the current store-days setting.
void DataController::prepareTables()
{
    if (!db_) {
        auto db = std::make_unique<data::Database>(shell_.folder().root());
        subscribers_ = std::make_unique<data::TableView>(*db, data::kSubscriberView.table, data::kSubscriberView.orderBy);
        callLog_ = std::make_unique<data::TableView>(*db, data::kCallLogView.table, data::kCallLogView.orderBy);
        currencyLog_ = std::make_unique<data::TableView>(*db, data::kCurrencyView.table, data::kCurrencyView.orderBy);
        towns_ = std::make_unique<data::TableView>(*db, data::kTownsView.table, data::kTownsView.orderBy);
        report_ = std::make_unique<data::TableView>(*db, data::kReportView.table, data::kReportView.orderBy);
        data::useSubscriberRules(*subscribers_);
        // The lambda reads the main URL setting each time a town row is added, so a changed
        // setting applies to later rows.
        towns_->setNewRowDefaults([this](data::Record& row) { data::applyNewTownDefaults(row, shell_.settings().main.Url); });
        // db_ is set only after every view exists and its rules are set, and only then does
        // database() stop throwing.
        db_ = std::move(db);
    }
    data::PrepareTables(*db_, shell_.settings().misc.CallListStoreDays, shell_);
}

// Binds only once per tab: a model that is already set means the tab is wired, so a second
// openViews makes no second model or navigator. model and navigator are references to this
// object's members.
void DataController::bindGrid(GridTab* tab, data::TableView& view, bool readOnly, TableModel*& model,
                              DataNavigator*& navigator)
{
    if (!model) {
        model = new TableModel(view, readOnly);
        connect(model, &TableModel::failed, this, [this](const QString& text) { errorHandler_(text); });
        tab->grid()->setModel(model);
        // Column widths follow the first rows only: the grid reads rows as it
        // shows them, and a season's call log is long.
        tab->grid()->horizontalHeader()->setResizeContentsPrecision(kWidthSampleRows);
        if (readOnly)
            tab->grid()->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A navigator is added only when the tab has a bar; a bar without a layout gets a
        // horizontal one first.
        if (QWidget* bar = tab->navigatorBar()) {
            navigator = new DataNavigator(tab->grid(), model, bar);
            if (!bar->layout())
                new QHBoxLayout(bar);
            bar->layout()->setContentsMargins(0, 0, 0, 0);
            bar->layout()->addWidget(navigator);
        }
    }
}

// Throws through database() when prepareTables has not run.
void DataController::openViews()
{
    database();
    bindGrid(tabs_.users, *subscribers_, false, subscriberModel_, subscriberNavigator_);
    // An empty string marks the cell as valid; otherwise the model gets the problem text.
    subscriberModel_->setCellCheck([](const QString& column, const QString& text) {
        const auto problem = data::subscriberCellProblem(column.toStdString(), text.toStdString());
        return problem ? QString::fromStdString(*problem) : QString();
    });
    bindGrid(tabs_.callLog, *callLog_, true, callLogModel_, callLogNavigator_);
    bindGrid(tabs_.currencyLog, *currencyLog_, true, currencyModel_, noNavigator_);
    bindGrid(tabs_.towns, *towns_, false, townsModel_, townsNavigator_);
    // The report view is bound here but not opened; BuildReport closes it, rebuilds its table and
    // opens it.
    bindGrid(tabs_.report, *report_, true, reportModel_, noNavigator_);
    // A double-click on a subscriber cell flips True/False instead of editing it.
    tabs_.users->grid()->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                         | QAbstractItemView::SelectedClicked);

    subscribers_->open();
    callLog_->open();
    // The call log's cursor goes to its last row, and the grid's current cell follows it.
    callLog_->last();
    // Skipped on an empty log, where position() has no row to point at.
    if (callLog_->rowCount() > 0)
        tabs_.callLog->grid()->setCurrentIndex(callLogModel_->index(callLog_->position(), 0));
    currencyLog_->open();
    towns_->open();
    // The report grid is left out: its view is not open yet.
    for (GridTab* tab : {tabs_.users, tabs_.callLog, tabs_.currencyLog, tabs_.towns})
        tab->grid()->resizeColumnsToContents();
    for (GridTab* tab : {tabs_.users, tabs_.callLog, tabs_.towns, tabs_.report})
        if (tab->refreshButton())
            tab->refreshButton()->setEnabled(true);
    for (GridTab* tab : {tabs_.users, tabs_.callLog})
        if (tab->searchBox())
            tab->searchBox()->setEnabled(true);
}

// Runs once from the constructor. It expects the users and call-log tabs to have search boxes, and
// the four tabs to have refresh buttons.
void DataController::wireTabs()
{
    QLineEdit* userSearch = tabs_.users->searchBox();
    QLineEdit* callSearch = tabs_.callLog->searchBox();
    // Typing in either box copies the text into the other; the subscriber box
    // restarts the timer, so the search runs one second after the last key.
    connect(userSearch, &QLineEdit::textChanged, this, [this, callSearch](const QString& text) {
        searchTimer_.stop();
        callSearch->setText(text);
        searchTimer_.start();
    });
    // No endless echo: setText with the text the box already holds emits no textChanged.
    connect(callSearch, &QLineEdit::textChanged, this, [userSearch](const QString& text) { userSearch->setText(text); });
    // Return searches at once. No lock check is needed, because the box is disabled while the grid
    // is locked.
    connect(userSearch, &QLineEdit::returnPressed, this, [this] {
        guarded([this] {
            SearchSubscribers();
            SearchCallLog();
        });
    });
    connect(&searchTimer_, &QTimer::timeout, this, [this] {
        // Stopping here makes each timer start give exactly one search.
        searchTimer_.stop();
        if (locked_) {
            searchWaiting_ = true; // typed before the lock: runs when the distribution has ended
            return;
        }
        guarded([this] {
            SearchSubscribers();
            SearchCallLog();
        });
    });
    connect(tabs_.users->refreshButton(), &QPushButton::clicked, this, [this] { guarded([this] { SearchSubscribers(); }); });
    connect(tabs_.callLog->refreshButton(), &QPushButton::clicked, this, [this] { guarded([this] { SearchCallLog(); }); });
    connect(tabs_.towns->refreshButton(), &QPushButton::clicked, this, [this] { guarded([this] { RefreshTowns(); }); });
    connect(tabs_.report->refreshButton(), &QPushButton::clicked, this, [this] { guarded([this] { BuildReport(); }); });

    QTableView* grid = tabs_.users->grid();
    // The last column clicked is kept in the shared run state.
    connect(grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        shell_.runState().SelectedColumn = index.column();
    });
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        shell_.runState().SelectedColumn = index.column();
        guarded([this, column = index.column()] { toggleCell(column); });
    });
}

void DataController::toggleCell(int column)
{
    // Ignored when the database is not open or the column is outside the view's fields.
    if (!db_ || column < 0 || column >= int(subscribers_->fields().size()))
        return;
    // The grid's own unposted edit is stored first, as leaving the cell would.
    if (subscriberModel_ && !subscriberModel_->post())
        return;
    // The view's cursor moves to the grid's current row, so the toggle changes the row the
    // operator sees.
    const int row = tabs_.users->grid()->currentIndex().row();
    if (row >= 0 && row < subscribers_->rowCount())
        subscribers_->moveTo(row);
    data::ToggleLogicalCell(*subscribers_, subscribers_->fields()[size_t(column)].name);
}

// If the search throws, the re-enable line is skipped and the button stays disabled.
void DataController::SearchSubscribers()
{
    QPushButton* button = tabs_.users->refreshButton();
    button->setEnabled(false);
    data::SearchSubscribers(subscribers(), tabs_.users->searchBox()->text().toStdString());
    button->setEnabled(true);
}

void DataController::SearchCallLog()
{
    QPushButton* button = tabs_.callLog->refreshButton();
    button->setEnabled(false);
    data::SearchCallLog(callLog(), tabs_.callLog->searchBox()->text().toStdString());
    button->setEnabled(true);
}

void DataController::RefreshTowns()
{
    QPushButton* button = tabs_.towns->refreshButton();
    button->setEnabled(false);
    data::RefreshTowns(towns());
    button->setEnabled(true);
}

// An absent reason is passed as nullopt. The string_view points into `reason`, which lives until
// the call returns.
void DataController::LogSkippedCall(std::optional<std::string> reason)
{
    data::LogSkippedCall(callLog(), subscribers(),
                         reason ? std::optional<std::string_view>(*reason) : std::nullopt);
}

// report() throws before anything changes when the tables are not prepared.
void DataController::BuildReport()
{
    QPushButton* button = tabs_.report->refreshButton();
    button->setEnabled(false);
    report().close();
    data::BuildReport(database(), shell_);
    report_->open();
    tabs_.report->grid()->resizeColumnsToContents();
    button->setEnabled(true);
    // The grid takes focus only when the window is not minimized.
    if (!tabs_.report->window()->isMinimized())
        tabs_.report->grid()->setFocus();
}

// Does nothing unless saving is on and the call log has rows. The report is rebuilt and written to
// a file, and it is printed only when printing is on and the timed question gets Yes.
void DataController::SaveReport()
{
    if (!shell_.settings().misc.SaveCallList || callLog().rowCount() == 0)
        return;
    shell_.showTab(BottomTab::Report);
    BuildReport();
    // The same lines go to the file and to the printer.
    const auto lines = data::reportLines(*report_);
    data::writeReportFile(shell_.folder().root(), lines, shell_);
    if (!shell_.settings().misc.PrintCallList || shell_.AskTimed(questions::PrintReport) != Answer::Yes)
        return;
    shell_.writeLog("Отчёт распечатывается");
    QStringList text;
    for (const auto& line : lines)
        text << QString::fromStdString(line);
    std::unique_ptr<QPrinter> printer = printerFactory_();
    printReport(*printer, text);
}

void DataController::setSubscriberGridEnabled(bool enabled)
{
    tabs_.users->grid()->setEnabled(enabled);
    if (subscriberNavigator_)
        subscriberNavigator_->setEnabled(enabled);
    // A search re-opens the subscriber view and a refresh re-reads it: either
    // would move the distribution's cursor. After the lock they are as they
    // were (a refresh button a failed search disabled stays so).
    const bool wasLocked = std::exchange(locked_, !enabled);
    // States are saved only when the lock goes from off to on. A second disable call keeps the
    // saved states instead of overwriting them with the disabled ones.
    if (locked_ && !wasLocked) {
        unlockedStates_.clear();
        for (QWidget* w : std::initializer_list<QWidget*>{tabs_.users->refreshButton(), tabs_.users->searchBox(),
                                                         tabs_.callLog->searchBox()})
            if (w) {
                unlockedStates_.emplace_back(w, w->isEnabled());
                w->setEnabled(false);
            }
    } else if (!locked_ && wasLocked) {
        for (const auto& [w, state] : unlockedStates_)
            if (w)
                w->setEnabled(state);
        unlockedStates_.clear();
        // The grid showed whom the distribution called: the operator goes on
        // from the row he sees ("Продолжить рассылку").
        if (subscriberNavigator_)
            subscriberNavigator_->followGrid();
    }
    // The put-off search runs at most once, because exchange clears the flag as it reads it. While
    // disabled, the && skips the exchange, so the flag waits.
    if (enabled && std::exchange(searchWaiting_, false))
        guarded([this] {
            SearchSubscribers();
            SearchCallLog();
        });
}

// Scans the loaded rows for an exact match on the PHONE text and shows the first one. Nothing
// moves when no row matches or the view is not ready.
void DataController::showSubscriberBeingCalled(const std::string& phone)
{
    if (!db_ || !subscriberNavigator_ || !subscribers_->isOpen())
        return;
    const data::TableView& view = *subscribers_;
    for (int row = 0; row < view.rowCount(); ++row)
        if (view.at(row, "PHONE").toText() == phone) {
            subscriberNavigator_->showRow(row);
            return;
        }
}

void DataController::wireOptions()
{
    // Each rule: when `changed` becomes `state` while `other` is not `needed`,
    // ask; Yes puts `other` right, No puts `changed` back. Only the operator's
    // clicks ask: loading the settings sets the boxes without a question.
    struct Rule {
        QCheckBox* changed;
        bool state;
        QCheckBox* other;
        bool needed;
        const char* question;
    };
    // The four rules form two pairs, one for the report options and one for the fax forecast
    // options. Each pair keeps "send" from being on while "save" is off.
    const Rule rules[] = {
        {boxes_.sendReport, true, boxes_.saveCallList, true,
         "Необходимо включить опцию \"Сохранить отчёт\". Сделать это?"},
        {boxes_.saveCallList, false, boxes_.sendReport, false,
         "Активна опция \"Отправить отчёт\" в Mail Robot. Отключить её?"},
        {boxes_.sendNativeInfo, true, boxes_.saveNativeInfo, true,
         "Необходимо включить опцию \"Сохранять исходный факс прогноз\". Сделать это?"},
        {boxes_.saveNativeInfo, false, boxes_.sendNativeInfo, false,
         "Активна опция \"Отправить исходный факс прогноз\" в Mail Robot. Отключить её?"},
    };
    for (const Rule& rule : rules) {
        // The lambda copies each rule, so the array may go out of scope. clicked fires only for
        // the operator, not for setChecked, so the setChecked calls below raise no new question.
        connect(rule.changed, &QCheckBox::clicked, this, [this, rule](bool checked) {
            // Example: sendReport clicked on while saveCallList is off gives checked == state
            // (true) and other (false) != needed (true), so the question is asked. Yes checks
            // saveCallList; No unchecks sendReport.
            if (checked != rule.state || rule.other->isChecked() == rule.needed)
                return;
            if (askOption_(QString::fromUtf8(rule.question)))
                rule.other->setChecked(rule.needed);
            else
                rule.changed->setChecked(!rule.state);
        });
    }
}

} // namespace nimbra::app
