// The forecast acquisition in the real main window: its page views load the
// configured addresses from a loopback server, the stages fill the tabs
// "Прогноз", "Курс валют" and "Журнал валют", and the emergency search offers
// a saved page.
#include "app/data/data_controller.h"
#include "app/main_window.h"
#include "app/page_tab.h"
#include "app/page_view_widget.h"
#include "app/tabs/currency_log_tab.h"
#include "app/tabs/currency_tab.h"
#include "app/tabs/forecast_tab.h"
#include "app/timed_prompt.h"
#include "common/clock.h"
#include "data/database.h"
#include "day/forecast_acquisition.h"
#include "forecast/web/page_view.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::forecast::test;
using nimbra::app::MainWindow;

namespace {

// Fixture for both tests: a window built over a temporary home, with its clock pinned and its two
// source addresses pointed at a loopback server. Members are destroyed in reverse order, so the
// window goes first while the server, home folder and clock it may still touch are alive.
struct WindowOnServer {
    // Pinned at 14 December 2026 10:30, which is where the heading's "14 декабря" and the saved
    // file names "14-12-2026 10-30 ..." come from.
    FixedClock clock{{2026, 12, 14, 10, 30, 0}};
    // Declared after the clock it refers to, so it is built after it and dropped before it.
    ScopedClock scope{clock};
    TempFolder home;
    TestHttpServer server;
    std::unique_ptr<MainWindow> window;

    WindowOnServer()
    {
        server.route("/towns/26781.htm", {200, "text/html; charset=utf-8",
                                          QByteArray::fromStdString(readFixture("weather_moscow.htm")), {}, -1});
        // The route includes the query string, and the same full address goes into the currency
        // setting below, so the request must arrive exactly as configured.
        server.route("/currency_base/D_print.aspx?date_req=01/01/2029",
                     {200, "text/html; charset=utf-8",
                      QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {}, -1});
        // Created before the window is built, since the options name it as the peers folder.
        std::filesystem::create_directory(home.path() / "peers");
        MainWindow::Options options;
        options.home = home.path();
        options.keyFile = home.path() / "config" / "secret.key";
        options.peersFolder = home.path() / "peers";
        window = std::make_unique<MainWindow>(options);
        window->startTimer().stop(); // no run of its own
        // A one-unit tick lets a timed prompt run down to its default answer quickly, which the
        // emergency search test relies on.
        window->prompt()->setTickInterval(1);
        auto& s = window->settings();
        // The addresses are set after construction; the acquisition reads them when loading
        // begins.
        s.main.Url = server.url("/towns/26781.htm").toStdString();
        s.currency.Url = server.url("/currency_base/D_print.aspx?date_req=01/01/2029").toStdString();
        // With this switch on, the currency page is written into home, which the first test checks
        // by its file name.
        s.misc.SaveNativeInfo = true;
    }
    day::ForecastAcquisition& forecast() const { return *window->forecast(); }
    // Waits up to ten seconds for both views to stop loading; false means a timeout, so callers
    // assert on it before reading the pages.
    bool loaded() const
    {
        return QTest::qWaitFor(
            [&] { return !forecast().weatherView().isLoading() && !forecast().currencyView().isLoading(); }, 10000);
    }
    // Log lines carry a timestamp prefix, so a line is matched by its ending only.
    bool logged(const std::string& text) const
    {
        for (const auto& line : window->log().lines())
            if (line.ends_with(text))
                return true;
        return false;
    }
};

// Reads a cell's display text; in the phrase view the row is the line and the column the slot, the
// reverse of the argument order StringGrid::cell takes.
QString cell(QTableView* grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

} // namespace

TEST(MainWindowForecast, PageViewsLoadTheConfiguredAddressesAndTheStagesFillTheTabs)
{
    WindowOnServer w;
    // Minimized first, so the checks after beginLoading show that the first navigation restores
    // and maximizes the window.
    w.window->setWindowState(Qt::WindowMinimized);
    w.forecast().beginLoading();
    EXPECT_TRUE(w.window->windowState() & Qt::WindowMaximized); // the first navigation brings it up
    EXPECT_FALSE(w.window->windowState() & Qt::WindowMinimized);
    ASSERT_TRUE(w.loaded());
    EXPECT_TRUE(w.logged("WebBrowser1: загрузка: " + w.window->settings().main.Url));
    EXPECT_TRUE(w.logged("WebBrowser2: DocumentComplete: " + w.window->settings().currency.Url));
    auto* weatherPage = dynamic_cast<QTextBrowser*>(w.window->weatherPage()->view());
    ASSERT_NE(weatherPage, nullptr);
    EXPECT_TRUE(weatherPage->toPlainText().contains(QStringLiteral("Погода в Москве")));
    auto* currencyPage = dynamic_cast<QTextBrowser*>(w.window->currencyPage()->view());
    ASSERT_NE(currencyPage, nullptr);
    EXPECT_TRUE(currencyPage->toPlainText().contains(QStringLiteral("Доллар США")));

    // Rates are read before the forecast is extracted and prepared, in the order the stages run.
    EXPECT_TRUE(w.forecast().readCurrencyRates());
    ASSERT_TRUE(w.forecast().extractForecast());
    // The town is the word after "Погода в" in the page heading.
    EXPECT_EQ(w.window->runState().ForecastTown, "Москве");
    w.forecast().prepareForecast();

    EXPECT_EQ(w.window->forecastTab()->title()->text(), QStringLiteral("Прогноз погоды в Москве на 14 декабря"));
    QTableView* phrases = w.window->forecastTab()->phraseGrid();
    // Row 0 holds the slot labels and rows 1 to 6 the lines from cloudiness to humidity; column 8
    // is the eighth slot, "утро 16 дек", whose humidity is 97.
    EXPECT_EQ(cell(phrases, 0, 1), QStringLiteral("день 14 дек"));
    EXPECT_EQ(cell(phrases, 6, 0), QStringLiteral("Влажность"));
    EXPECT_EQ(cell(phrases, 6, 8), QStringLiteral("97%"));
    // The phrase grid is for display only, unlike the forecast grid below.
    EXPECT_FALSE(phrases->model()->flags(phrases->model()->index(1, 1)) & Qt::ItemIsEditable);
    QTableView* forecastGrid = w.window->forecastTab()->forecastGrid();
    // One leading row plus eight slot rows.
    EXPECT_EQ(forecastGrid->model()->rowCount(), 9);
    EXPECT_EQ(cell(forecastGrid, 1, 5), QStringLiteral("с 2 м/с"));
    // The operator's correction of the forecast grid reaches the data the fax is drawn from.
    EXPECT_TRUE(forecastGrid->model()->setData(forecastGrid->model()->index(1, 3), QStringLiteral("-2"), Qt::EditRole));
    // The view's row 1, column 3 lands in the state grid as cell(3, 1), because StringGrid takes
    // the column first.
    EXPECT_EQ(w.forecast().state().forecastGrid.cell(3, 1), "-2");
    QTableView* rates = w.window->currencyTab()->grid();
    // The view holds 35 rows, while the Curr table and the log tab get 34, one fewer.
    EXPECT_EQ(rates->model()->rowCount(), 35);
    EXPECT_EQ(cell(rates, 0, 0), QStringLiteral("15.12.2026"));
    EXPECT_EQ(cell(rates, 2, 2), QStringLiteral("Доллар США"));
    // The rows went into Curr through the currency log view, whose tab shows them.
    EXPECT_EQ(w.window->data().database().queryValue("select count(*) from Curr").toInt(), 34);
    EXPECT_EQ(w.window->currencyLogTab()->grid()->model()->rowCount(), 34);
    // Saved because SaveNativeInfo is set; the name comes from the pinned clock.
    EXPECT_TRUE(std::filesystem::exists(w.home.path() / "14-12-2026 10-30 Currency.htm"));

    // Clearing the heading empties the title label.
    w.forecast().clearHeading();
    EXPECT_TRUE(w.window->forecastTab()->title()->text().isEmpty());
}

TEST(MainWindowForecast, EmergencySearchOffersTheSavedPageForTheNextParse)
{
    WindowOnServer w;
    // Nothing saved yet: the prompt says so and nothing changes.
    QString asked;
    // EmergencySearchSaved waits on its prompt before returning, so the label can only be read by
    // a timer queued before the call that fires inside that wait.
    QTimer::singleShot(0, w.window.get(), [&] { asked = w.window->prompt()->questionLabel()->text(); });
    w.window->EmergencySearchSaved();
    EXPECT_EQ(asked, QStringLiteral("Нет прогноза на сегодня в сохранённых файлах. (любая кнопка- выход)"));
    // With no saved page the answer changes nothing.
    EXPECT_TRUE(w.window->runState().SavedForecastFile.empty());

    w.forecast().beginLoading();
    ASSERT_TRUE(w.loaded());
    ASSERT_TRUE(w.forecast().extractForecast()); // saves 14-12-2026 10-30 Weather.htm

    // The current run's download was handled already: the page is only
    // recorded for the next run's parse.
    w.window->runState().DownloadHandled = true;
    QTimer::singleShot(0, w.window.get(), [&] { asked = w.window->prompt()->questionLabel()->text(); });
    w.window->EmergencySearchSaved(); // answered by its default, Yes
    // The question names the file that the extraction saved.
    EXPECT_EQ(asked, QStringLiteral("Прогноз на сегодня есть в \"14-12-2026 10-30 Weather.htm\". Загрузить?"));
    const std::string saved = (w.home.path() / "14-12-2026 10-30 Weather.htm").string();
    // The run state keeps the full path, not just the name.
    EXPECT_EQ(w.window->runState().SavedForecastFile, saved);

    // This extraction reads the recorded file, logs that, and clears the path so it is used only
    // once.
    ASSERT_TRUE(w.forecast().extractForecast());
    EXPECT_TRUE(w.logged("Загрузка прогноза из " + saved));
    EXPECT_TRUE(w.window->runState().SavedForecastFile.empty());
}
