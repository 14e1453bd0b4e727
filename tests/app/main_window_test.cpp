// The main window built in-process on a temporary program folder.
#include "app/application.h"
#include "app/main_window.h"
#include "app/preview_panel.h"
#include "app/settings_binder.h"
#include "app/stage_panel.h"
#include "app/tabs/forecast_tab.h"
#include "app/tabs/info_lines_tab.h"
#include "app/tabs/intro_tab.h"
#include "app/tabs/log_tab.h"
#include "app/tabs/mail_robot_tab.h"
#include "app/tabs/settings_tab.h"
#include "app/timed_prompt.h"
#include "common/clock.h"
#include "common/cp1251.h"
#include "program/settings_table.h"
#include "program/temp_home.h"
#include "test_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace nimbra::app {

using program::Answer;
using program::BottomTab;
using program::Settings;
using program::kStageItemCount;
namespace questions = program::questions;

namespace {

using program::testing::TempHome;
using program::testing::writeBytes;

struct Window {
    TempHome home;
    std::unique_ptr<MainWindow> window;

    explicit Window(const std::string& ini = {}, std::vector<std::string> args = {})
    {
        if (!ini.empty())
            writeBytes(home / "Nimbra.ini", utf8ToCp1251(ini));
        window = std::make_unique<MainWindow>(testing::testWindowOptions(home.path(), home.path(), std::move(args)));
    }
    MainWindow* operator->() const { return window.get(); }
};

TEST(MainWindow, StartUpOnASunday)
{
    FixedClock clock({2026, 12, 13, 6, 30, 0}); // a Sunday
    ScopedClock use(clock);
    Window w("", {"/autorun", "/GETHTML:1"});
    EXPECT_EQ(w->runState().DayNumber, 7);
    EXPECT_TRUE(w->runState().AutorunSwitch);
    EXPECT_FALSE(w->runState().GetHtmlSwitch);
    ASSERT_GE(w->log().lines().size(), 2u);
    EXPECT_EQ(w->log().lines()[0], "13.12.2026 6:30:00 Nimbra запущен");
    EXPECT_EQ(w->log().lines()[1], "13.12.2026 6:30:00 Обработан ключ командной строки /AUTORUN");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Nimbra"));
    EXPECT_EQ(std::filesystem::current_path(), w.home.path());
    EXPECT_TRUE(std::filesystem::is_directory(w.home / "MailRobot" / "COMLETED"));
    EXPECT_EQ(w->bottomTabs()->currentWidget(), static_cast<QWidget*>(w->introTab()));
    EXPECT_EQ(w->topTabs()->currentIndex(), 0);
    EXPECT_EQ(w->stagePanel()->startButton()->text(), QStringLiteral("Пуск"));
    EXPECT_EQ(w->stagePanel()->checklist()->count(), kStageItemCount);
    EXPECT_FALSE(w->stagePanel()->checklist()->isEnabled());
    EXPECT_TRUE(w->startTimer().isActive());
    EXPECT_FALSE(w->downloadTimer().isActive());
    EXPECT_EQ(w->downloadTimer().interval(), 5000);
    // The log tab shows every line as it is written.
    EXPECT_EQ(w->logTab()->view()->toPlainText().split('\n').size(), static_cast<int>(w->log().lines().size()));
}

TEST(MainWindow, TabsAndPhraseCaptionsInTheirOrder)
{
    Window w;
    QStringList titles;
    for (int i = 0; i < w->bottomTabs()->count(); ++i)
        titles << w->bottomTabs()->tabText(i);
    EXPECT_EQ(titles.join('|'), QStringLiteral("Введение|Параметры|Прогноз|Курс валют|Журнал валют|Пользователи|"
                                               "Города|Журнал звонков|Отчет|MailRobot|Команды и ком.строка|"
                                               "Лог работы|Инфо Линии"));
    const QAbstractItemModel* phrases = w->forecastTab()->phraseGrid()->model();
    const auto cell = [&](int row, int column) { return phrases->index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, 1), QStringLiteral("День"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("След. ночь"));
    EXPECT_EQ(cell(6, 0), QStringLiteral("Влажность"));
    EXPECT_EQ(cell(1, 1), QString()); // no phrases before a forecast is prepared
    w->showTab(BottomTab::CallLog);
    EXPECT_EQ(w->bottomTabs()->tabText(w->bottomTabs()->currentIndex()), QStringLiteral("Журнал звонков"));
}

TEST(MainWindow, DialUpProfilesFillTheListAndKeepTheLoadedName)
{
    Window none("[main]\nConnectionName=Рабочее\n");
    EXPECT_EQ(none->settingsTab()->connectionName->count(), 0);
    EXPECT_EQ(none->settingsTab()->connectionName->currentText(), QStringLiteral("Рабочее"));
    for (const auto& line : none->log().lines())
        EXPECT_EQ(line.find("Обнаружены соединения"), std::string::npos);

    TempHome home;
    std::filesystem::create_directory(home / "peers");
    writeBytes(home / "peers" / "provider", "");
    writeBytes(home / "peers" / "backup", "");
    MainWindow::Options options;
    options.home = home.path();
    options.keyFile = home / "secret.key";
    options.peersFolder = home / "peers";
    MainWindow listed(options);
    QComboBox* box = listed.settingsTab()->connectionName;
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("backup"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Internet"));
    const auto& lines = listed.log().lines();
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.ends_with(" Обнаружены соединения:"); });
    ASSERT_NE(found, lines.end());
    ASSERT_LT(found + 2, lines.end());
    EXPECT_EQ(*(found + 1), "backup");
    EXPECT_EQ(*(found + 2), "provider");
}

TEST(MainWindow, ControlsAreTheLiveSettings)
{
    Window w("[misc]\nSaveCallList=0\nPrintCallList=1\nInfoLinesCount=4\nInfoLines1=a\nInfoLines4=d\n"
             "[MailRobot]\npwd=секрет\nAdrCount=2\nAddress1=a@b.ru\nAddress2=c@d.ru\n"
             "[Lines]\nCount=2\nLine1=/dev/ttyACM0\nLine2=/dev/ttyACM1\n"
             "[SIP]\nUser=fax\nPassword=тайна\nLocalPort=0\n");
    SettingsTab* tab = w->settingsTab();
    Settings& s = w->settings();

    // Loaded values are shown.
    EXPECT_TRUE(tab->printCallList->isChecked());
    EXPECT_FALSE(tab->printCallList->isEnabled());
    EXPECT_EQ(w->mailRobotTab()->pwd->text(), QStringLiteral("секрет"));
    EXPECT_EQ(w->mailRobotTab()->pwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->mailRobotTab()->addresses->toPlainText(), QStringLiteral("a@b.ru\nc@d.ru"));
    EXPECT_EQ(w->infoLinesTab()->nextLine()->maximum(), 5);
    EXPECT_EQ(tab->lines->toPlainText(), QStringLiteral("/dev/ttyACM0\n/dev/ttyACM1"));
    EXPECT_EQ(tab->sipUser->text(), QStringLiteral("fax"));
    EXPECT_EQ(tab->sipPassword->text(), QStringLiteral("тайна"));
    EXPECT_EQ(tab->sipPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab->sipLocalPort->value(), 0);
    EXPECT_EQ(tab->sipMediaPorts->text(), QStringLiteral("40000-40999"));

    // An edit takes effect at once.
    tab->saveCallList->setChecked(true);
    EXPECT_TRUE(s.misc.SaveCallList);
    EXPECT_TRUE(tab->printCallList->isEnabled());
    tab->timeOut->setValue(45);
    EXPECT_EQ(s.main.TimeOut, 45);
    tab->timeOut->setValue(1000);
    EXPECT_EQ(s.main.TimeOut, 600);
    QTest::keyClicks(tab->comDevice, "/dev/ttyACM0");
    EXPECT_EQ(s.main.ComDevice, "/dev/ttyACM0");
    tab->connectionName->setCurrentText(QStringLiteral("ppp0"));
    EXPECT_EQ(s.main.ConnectionName, "ppp0");
    w->mailRobotTab()->addresses->setPlainText(QStringLiteral("x@y.ru\n\nz@y.ru"));
    EXPECT_EQ(s.mailRobot.Address, (std::vector<std::string>{"x@y.ru", "", "z@y.ru"}));
    tab->lines->setPlainText(QStringLiteral("/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyUSB2"));
    EXPECT_EQ(s.lines.Line, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"}));
    tab->sipDisplayName->setText(QStringLiteral("Погода"));
    EXPECT_EQ(s.sip.DisplayName, "Погода");
    tab->sipLocalPort->setValue(5070);
    EXPECT_EQ(s.sip.LocalPort, 5070);
    w->infoLinesTab()->lines()->setPlainText(QStringLiteral("one"));
    EXPECT_EQ(w->infoLinesTab()->nextLine()->maximum(), 2);

    // A text that is not a number reads as the minimum when the box is left.
    tab->busyWait->clear();
    QTest::keyClick(tab->busyWait, Qt::Key_Return);
    EXPECT_EQ(tab->busyWait->value(), 5);
    EXPECT_EQ(s.main.BusyWait, 5);

    // A change made by code shows after settingsChanged().
    s.mailRobot.Active = true;
    s.misc.SaveCallList = false;
    w->settingsChanged();
    EXPECT_TRUE(w->mailRobotTab()->active->isChecked());
    EXPECT_FALSE(tab->printCallList->isEnabled());
}

// The settings table names a control for every key; the binder found each of
// them on the window, and the right kind of control.
TEST(MainWindow, EveryKeyOfTheSettingsTableHasItsControl)
{
    Window w;
    for (const program::SettingKey& key : program::settingKeys()) {
        QWidget* control = w->findChild<QWidget*>(QString::fromStdString(key.name()));
        ASSERT_NE(control, nullptr) << key.name();
        EXPECT_EQ(w->findChildren<QWidget*>(QString::fromStdString(key.name())).size(), 1) << key.name();
    }
    // The ranges come from the table too.
    EXPECT_EQ(w->settingsTab()->busyWait->minimum(), 5);
    EXPECT_EQ(w->settingsTab()->sipLocalPort->maximum(), 65535);
    EXPECT_EQ(w->mailRobotTab()->pop3Port->minimum(), 1);
    EXPECT_EQ(w->settingsTab()->killOlderDays->maximum(), INT_MAX); // no bounds
}

TEST(SettingsBinder, AControlOfTheWrongKindIsRefused)
{
    Settings settings;
    QWidget root;
    forSetting("main", "Autorun", new QLineEdit(&root)); // a flag wants a check box
    SettingsBinder binder;
    EXPECT_THROW(binder.bindTable(&root, settings), std::logic_error);

    QWidget right;
    forSetting("main", "Autorun", new QCheckBox(&right));
    forSetting("main", "Url", new QLineEdit(&right));
    SettingsBinder fine;
    fine.bindTable(&right, settings);
    EXPECT_EQ(fine.boundKeys(), (std::vector<std::string>{"main/Autorun", "main/Url"}));
}

TEST(MainWindow, ClosingSavesTheSettingsAndTheLog)
{
    Window w;
    w->settingsTab()->stationId->setText(QStringLiteral("ПОГОДА"));
    w->settingsTab()->headerLine->setText(QStringLiteral("Прогноз погоды"));
    ASSERT_TRUE(w->settingsTab()->ecm->isChecked()) << "on by default";
    w->settingsTab()->ecm->setChecked(false);
    bool closed = false;
    QObject::connect(w.window.get(), &MainWindow::closed, [&] { closed = true; });
    w->close();
    w->close(); // a second close runs nothing twice
    EXPECT_TRUE(closed);
    const std::string ini = cp1251ToUtf8(program::testing::readBytes(w.home / "Nimbra.ini"));
    EXPECT_NE(ini.find("StationID=ПОГОДА\r\n"), std::string::npos);
    EXPECT_NE(ini.find("Ecm=0\r\nHeaderLine=Прогноз погоды\r\n"), std::string::npos) << ini;
    const std::string log = cp1251ToUtf8(program::testing::readBytes(w.home / "NMLogLast.txt"));
    EXPECT_TRUE(log.ends_with(" Завершение работы Nimbra\r\n"));
    EXPECT_EQ(log.find("Завершение работы Nimbra"), log.rfind("Завершение работы Nimbra"));
}

TEST(MainWindow, AnErrorThatReachesTheEventLoopIsLoggedAndTheLoopGoesOn)
{
    Window w;
    auto* app = static_cast<Application*>(QApplication::instance());
    app->setErrorHandler([&](const QString& text) { w->showError(text); });
    QTimer::singleShot(0, [] { throw std::runtime_error("Таблица UserList.dbf занята"); });
    QTest::qWait(50);
    app->setErrorHandler(nullptr);
    EXPECT_TRUE(w->log().lines().back().ends_with(" Таблица UserList.dbf занята"));
    QWidget* box = QApplication::activeModalWidget();
    EXPECT_EQ(box, nullptr); // the message box does not block
}

TEST(MainWindow, NoQuestionIsAskedOnceTheWindowHasClosed)
{
    Window w;
    w->close();
    EXPECT_EQ(w->AskTimed(questions::CloseInformer), Answer::Yes);
    EXPECT_EQ(w->AskTimed(questions::StopDistribution), Answer::No);
    EXPECT_FALSE(w->prompt()->isVisible());
}

// Saves a picture of every tab into the build folder, for people to look at.
TEST(MainWindow, ScreenshotsOfEveryTab)
{
    Window w("[main]\nConnectionName=Internet\n[misc]\nInfoLinesCount=2\nInfoLines1=Первая строка\n"
             "InfoLines2=Вторая строка\n[MailRobot]\npwd=secret\n");
    w->setWindowState(Qt::WindowNoState);
    w->resize(1600, 1000);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    const QDir dir(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
    dir.mkpath(QStringLiteral("."));
    for (int i = 0; i < w->bottomTabs()->count(); ++i) {
        w->bottomTabs()->setCurrentIndex(i);
        QApplication::processEvents();
        const QImage shot = w->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString name = QStringLiteral("tab-%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(shot.save(dir.filePath(name)));
    }
    QTimer::singleShot(50, w.window.get(), [&] {
        w->prompt()->grab().save(dir.filePath(QStringLiteral("timed-prompt.png")));
        w->prompt()->yesButton()->click();
    });
    EXPECT_EQ(w->AskTimed(questions::StartDistribution), Answer::Yes);
}

} // namespace
} // namespace nimbra::app
