// The data side of the main window: the engine on the program folder, the
// four tables' views and the report view on their tabs, the searches with
// their timer, the refresh buttons, the double-click toggle, the daily report
// (build, save, print) and the report options' questions.
//
// The main window creates it with its tabs and check boxes, calls
// prepareTables() and openViews() at start-up, and hands it to the stages that
// use the tables (the distribution walks subscribers(), the currency stage
// inserts into Curr through currencyLog(), the mail commands change UserList
// through database()).
#pragma once

#include "data/database.h"
#include "data/table_view.h"
#include "day/day_tables.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QPrinter;

namespace nimbra::program {
class Shell;
}

namespace nimbra::app {

class DataNavigator;
class GridTab;
class TableModel;

class DataController : public QObject, public day::DayTables {
    Q_OBJECT
public:
    struct Tabs {
        GridTab* users;        // "Пользователи"
        GridTab* towns;        // "Города"
        GridTab* callLog;      // "Журнал звонков"
        GridTab* report;       // "Отчет"
        GridTab* currencyLog;  // "Журнал валют"
    };
    struct OptionBoxes {
        QCheckBox* saveCallList;    // "Сохранить отчёт"
        QCheckBox* sendReport;      // "Отправлять отчёт после рассылки"
        QCheckBox* saveNativeInfo;  // "Сохранять исходный прогноз"
        QCheckBox* sendNativeInfo;  // "Отправлять исходный прогноз"
    };

    // `searchTimer` is the window's search timer (1000 ms, single shot).
    DataController(program::Shell& shell, const Tabs& tabs, const OptionBoxes& boxes, QTimer& searchTimer,
                   QObject* parent = nullptr);
    ~DataController() override;

    // Start-up: opens the engine on the program folder and prepares the tables
    // (creation, upgrade, call log rotation). Throws on a data or file error.
    void prepareTables();
    // Start-up: opens the subscriber, call log (on its last row), currency log
    // and towns views on their grids. Throws on a data error.
    void openViews();

    bool isReady() const { return db_ != nullptr; }
    data::Database& database() override;
    data::TableView& subscribers() override;   // also the distribution's cursor
    data::TableView& callLog() override;
    data::TableView& currencyLog();
    data::TableView& towns();
    data::TableView& report();

    // Appends the skipped-call row of the current subscriber ("skipped", or
    // "skipped (REASON)").
    void LogSkippedCall(std::optional<std::string> reason = std::nullopt);
    // Rebuilds Report.dbf and shows it on the report tab.
    void BuildReport() override;
    // With "Сохранить отчёт" ticked and calls in the call log view: shows the
    // report tab, builds the report, writes the text file and, with "Печатать
    // отчёт" ticked and the operator agreeing, prints it.
    void SaveReport() override;
    void SearchSubscribers();
    void SearchCallLog();
    void RefreshTowns();
    // A distribution locks the subscriber grid and its navigator meanwhile.
    void setSubscriberGridEnabled(bool enabled) override;
    // The subscriber grid shows the first row with this phone, if it lists one.
    void showSubscriber(const std::string& phone);

    // The printer the report goes to (tests print to PDF); the default printer otherwise.
    void setPrinterFactory(std::function<std::unique_ptr<QPrinter>()> factory) { printerFactory_ = std::move(factory); }
    // Where errors of the tabs' buttons and grids go (the window's error message).
    void setErrorHandler(std::function<void(const QString&)> handler) { errorHandler_ = std::move(handler); }
    // The warning-box question of the option handlers (tests answer it).
    void setOptionQuestion(std::function<bool(const QString&)> ask) { askOption_ = std::move(ask); }

private:
    void wireTabs();
    void wireOptions();
    void guarded(const std::function<void()>& action);
    void bindGrid(GridTab* tab, data::TableView& view, bool readOnly, TableModel*& model, DataNavigator*& navigator);
    void searchBoxChanged();
    void toggleCell(int column);

    program::Shell& shell_;
    Tabs tabs_;
    OptionBoxes boxes_;
    std::unique_ptr<data::Database> db_;
    std::unique_ptr<data::TableView> subscribers_, callLog_, currencyLog_, towns_, report_;
    TableModel* subscriberModel_ = nullptr;
    TableModel* callLogModel_ = nullptr;
    TableModel* currencyModel_ = nullptr;
    TableModel* townsModel_ = nullptr;
    TableModel* reportModel_ = nullptr;
    DataNavigator* subscriberNavigator_ = nullptr;
    DataNavigator* callLogNavigator_ = nullptr;
    DataNavigator* townsNavigator_ = nullptr;
    DataNavigator* noNavigator_ = nullptr;  // for the grids without one
    QTimer& searchTimer_;  // runs the searches 1000 ms after the last keystroke
    std::function<std::unique_ptr<QPrinter>()> printerFactory_;
    std::function<void(const QString&)> errorHandler_;
    std::function<bool(const QString&)> askOption_;
};

} // namespace nimbra::app
