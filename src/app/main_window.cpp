#include "main_window.h"

#include "app/data/data_controller.h"
#include "app/fax_status_window.h"
#include "app/grid_fitter.h"
#include "app/page_tab.h"
#include "app/page_view_widget.h"
#include "app/preview_panel.h"
#include "app/print/default_printer.h"
#include "app/stage_panel.h"
#include "app/string_grid_model.h"
#include "app/tabs/call_log_tab.h"
#include "app/tabs/commands_tab.h"
#include "app/tabs/currency_log_tab.h"
#include "app/tabs/currency_tab.h"
#include "app/tabs/forecast_tab.h"
#include "app/tabs/info_lines_tab.h"
#include "app/tabs/intro_tab.h"
#include "app/tabs/log_tab.h"
#include "app/tabs/mail_robot_tab.h"
#include "app/tabs/report_tab.h"
#include "app/tabs/settings_tab.h"
#include "app/tabs/towns_tab.h"
#include "app/tabs/users_tab.h"
#include "app/timed_prompt.h"
#include "common/clock.h"
#include "day/close_handler.h"
#include "day/fax_page_stage.h"
#include "day/forecast_acquisition.h"
#include "day/housekeeping.h"
#include "day/internet_connection.h"
#include "day/mail_session.h"
#include "day/run_sequence.h"
#include "distribution/distribution.h"
#include "faxpage/default_pictures.h"
#include "faxsend/qt/qt_executor.h"
#include "forecast/web/page_view.h"
#include "program/start_up.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace nimbra::app {

using program::BottomTab;
using program::PasswordVault;
using program::StartDecision;
using program::TopTab;
using program::applySwitches;
using program::decideStart;
using day::CloseContext;
using day::DeleteOldMaterial;
using day::FaxPageStage;
using day::ForecastAcquisition;
using day::InternetConnection;
using day::MailSession;
using day::RunSequence;
using day::runCloseHandler;

MainWindow::MainWindow(Options options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      folder_(options_.home),
      settingsFile_(folder_.settingsFile(), PasswordVault(options_.keyFile)),
      faxExecutor_(std::make_unique<fax::QtExecutor>())
{
    setWindowTitle(QStringLiteral("Nimbra"));
    log_.setListener([this](const std::string& line) { logTab_->appendLine(QString::fromStdString(line)); });
    log_.setEcho(options_.logToStderr ? stderr : nullptr);

    startTimer_.setInterval(1000);
    startTimer_.setSingleShot(true);
    downloadTimer_.setInterval(5000);
    downloadTimer_.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait up to 5 % early
    downloadTimer_.setSingleShot(true);
    searchTimer_.setInterval(1000);
    searchTimer_.setSingleShot(true);

    internet_ = std::make_unique<InternetConnection>(*this, [] { QApplication::processEvents(); });
    internet_->setCancel([this] { return closeHandled_; }); // a close stops a dial that waits
    oldMaterialRemover_ = [this](const std::filesystem::path& dir, int days) { DeleteOldMaterial(dir, days, *this); };

    buildUi();
    buildMenus();
    bindSettings();
    wireActions();
    startUp();

    // Created after the start-up, which therefore never asks anything.
    prompt_ = new TimedPrompt(this);
    startTimer_.start();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------- the window

void MainWindow::buildUi()
{
    auto* central = new QWidget(this);

    // Top half: the page views, the stage panel and the preview.
    topTabs_ = new QTabWidget(central);
    weatherPage_ = new PageTab(topTabs_);
    currencyPage_ = new PageTab(topTabs_);
    topTabs_->addTab(weatherPage_, QStringLiteral("Погода"));
    topTabs_->addTab(currencyPage_, QStringLiteral("Курсы валют"));
    stagePanel_ = new StagePanel(central);
    stagePanel_->setFixedWidth(220);
    preview_ = new PreviewPanel(central);
    for (QWidget* w : {static_cast<QWidget*>(topTabs_), static_cast<QWidget*>(preview_)})
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* top = new QWidget(central);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    // What the stage panel leaves is shared evenly by the pages and the preview.
    topLayout->addWidget(topTabs_, 1);
    topLayout->addWidget(stagePanel_);
    topLayout->addWidget(preview_, 1);

    // Bottom half: the tabs, in the order the operators know.
    bottomTabs_ = new QTabWidget(central);
    introTab_ = new IntroTab;
    settingsTab_ = new SettingsTab;
    forecastTab_ = new ForecastTab;
    currencyTab_ = new CurrencyTab;
    currencyLogTab_ = new CurrencyLogTab;
    usersTab_ = new UsersTab;
    townsTab_ = new TownsTab;
    callLogTab_ = new CallLogTab;
    reportTab_ = new ReportTab;
    mailRobotTab_ = new MailRobotTab;
    commandsTab_ = new CommandsTab;
    logTab_ = new LogTab;
    infoLinesTab_ = new InfoLinesTab;
    const std::pair<QWidget*, const char*> tabs[] = {
        {introTab_, "Введение"},       {settingsTab_, "Параметры"},     {forecastTab_, "Прогноз"},
        {currencyTab_, "Курс валют"},  {currencyLogTab_, "Журнал валют"}, {usersTab_, "Пользователи"},
        {townsTab_, "Города"},         {callLogTab_, "Журнал звонков"}, {reportTab_, "Отчет"},
        {mailRobotTab_, "MailRobot"},  {commandsTab_, "Команды и ком.строка"}, {logTab_, "Лог работы"},
        {infoLinesTab_, "Инфо Линии"},
    };
    for (const auto& [widget, title] : tabs)
        bottomTabs_->addTab(widget, QString::fromUtf8(title));

    // Each half takes half of the height.
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    bottomTabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(top, 1);
    layout->addWidget(bottomTabs_, 1);
    setCentralWidget(central);

    forecast_ = new ForecastAcquisition(*this, this);
    showForecastOnTabs();

    GridFitter::install(forecastTab_->forecastGrid(), forecastGridCell);
    GridFitter::install(forecastTab_->phraseGrid(), phraseGridCell);
    GridFitter::install(currencyTab_->grid(), currencyGridCell);

    resize(1280, 860);
}

// The acquisition's page views and grids on the tabs.
void MainWindow::showForecastOnTabs()
{
    weatherPage_->setView(new PageViewWidget(forecast_->weatherView()));
    currencyPage_->setView(new PageViewWidget(forecast_->currencyView()));
    // The first navigation of a run brings a minimized window up, maximized.
    for (forecast::PageView* view : {&forecast_->weatherView(), &forecast_->currencyView()})
        connect(view, &forecast::PageView::beforeNavigate, this, [this] {
            if (!isMinimized())
                return;
            setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
            processPendingEvents();
        });

    // The tabs' grids show the stages' data; the operator may correct the
    // forecast grid and the currency grid before the fax is drawn.
    forecast::ForecastState& state = forecast_->state();
    forecastTab_->forecastGrid()->setModel(new StringGridModel(state.forecastGrid, true, forecastTab_));
    forecastTab_->phraseGrid()->setModel(new StringGridModel(state.phraseGrid, false, forecastTab_));
    currencyTab_->grid()->setModel(new StringGridModel(state.currencyGrid, true, currencyTab_));
    connect(forecast_, &ForecastAcquisition::headingChanged, forecastTab_->title(), &QLabel::setText);
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    exitAction_ = file->addAction(QStringLiteral("Выход"));

    QMenu* service = menuBar()->addMenu(QStringLiteral("Сервис"));
    continueAction_ = service->addAction(QStringLiteral("Продолжить рассылку"));
    repeatAction_ = service->addAction(QStringLiteral("Режим повтора по неразосланым"));
    mailRobotAction_ = service->addAction(QStringLiteral("Запустить Mail Robot"));
    service->addSeparator();
    emergencyAction_ = service->addAction(QStringLiteral("Аварийный поиск в сохранённом"));
}

void MainWindow::bindSettings()
{
    binder_.bindTable(this, settings_);
    settingsTab_->addRules(binder_);
    // The controls show their design-time contents until the file is read.
    binder_.refresh();
}

// Every action, button and timer of the window, and where it leads.
void MainWindow::wireActions()
{
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);
    connect(continueAction_, &QAction::triggered, this, [this] { guarded([this] { ContinueDistribution(); }); });
    connect(repeatAction_, &QAction::triggered, this, [this] { guarded([this] { StartRepeatPass(); }); });
    connect(mailRobotAction_, &QAction::triggered, this, [this] { guarded([this] { run_->RequestMailSession(); }); });
    connect(emergencyAction_, &QAction::triggered, this, [this] { guarded([this] { EmergencySearchSaved(); }); });

    connect(stagePanel_->startButton(), &QPushButton::clicked, this, [this] { guarded([this] { StartRun(); }); });
    connect(commandsTab_->testButton(), &QPushButton::clicked, this,
            [this] { guarded([this] { RunMailCommands({kTestCommandLine}); }); });

    data_ = std::make_unique<DataController>(
        *this,
        DataController::Tabs {usersTab_, townsTab_, callLogTab_, reportTab_, currencyLogTab_},
        DataController::OptionBoxes {settingsTab_->saveCallList, mailRobotTab_->sendReport, settingsTab_->saveNativeInfo,
                                     mailRobotTab_->sendNativeInfo},
        searchTimer_);
    data_->setErrorHandler([this](const QString& text) { showError(text); });
    createRunSequence();
    createStatusWindow();

    connect(&startTimer_, &QTimer::timeout, this, &MainWindow::startTimerFired);
    connect(&downloadTimer_, &QTimer::timeout, this, [this] {
        downloadTimer_.stop();
        guarded([this] { DownloadFinished(); });
    });
}

// ---------------------------------------------------------------- start-up

void MainWindow::startUp()
{
    state_.RepeatMode = false;
    writeLog("Nimbra запущен");

    settingsFile_.load(settings_, *this);
    binder_.refresh();

    state_.SendStarted = false;
    state_.DayNumber = nimbra::now().dayOfWeek();
    state_.NotAfter = options_.notAfter;
    applySwitches(options_.arguments, state_, *this);

    setWindowState(windowState() | Qt::WindowMaximized);
    listDialProfiles();

    try {
        folder_.makeWorkingDirectory();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }
    faxpage::installDefaultPictures(folder_.root(), *this);

    state_.DownloadHandled = false;
    state_.SendAttempts = 0;
    state_.RunAttempts = 0;
    state_.SavedForecastFile.clear();

    showTab(BottomTab::Intro);
    showTab(TopTab::Weather);

    try {
        data_->prepareTables();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }

    try {
        folder_.createMailFolders();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }
    mailRobotTab_->showFolders(folder_);

    try {
        data_->openViews();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }
    forecast_->useCurrencyTable(data_->database(), &data_->currencyLog());
    createDistribution();
}

void MainWindow::listDialProfiles()
{
    QComboBox* box = settingsTab_->connectionName;
    const QSignalBlocker block(box);
    const QString text = box->currentText(); // the loaded name stays, listed or not
    box->clear();
    const auto names = day::listDialProfiles(options_.peersFolder);
    for (const auto& name : names)
        box->addItem(QString::fromStdString(name));
    box->setCurrentText(text);
    if (names.empty())
        return;
    writeLog("Обнаружены соединения:");
    for (const auto& name : names)
        writeLogPlain(name);
}

void MainWindow::startTimerFired()
{
    startTimer_.stop();
    const StartDecision decision = decideStart(settings_, state_);
    if (decision.startRun) {
        state_.Unattended = true; // nobody at the window: every stage's error leads to the run's end
        guarded([this] { StartRun(); });
    }
    if (decision.mailSession) {
        guarded([this] { RunMailSession(); });
        close();
    }
}

void MainWindow::guarded(const std::function<void()>& handler)
{
    // An error ends the handler where it occurred and leaves the run there;
    // the operator sees it and decides (for instance "Продолжить рассылку").
    try {
        handler();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- stages

void MainWindow::createRunSequence()
{
    faxPageStage_ = std::make_unique<FaxPageStage>(*this, forecast_->state(),
                                                   [this](const QImage& page) { preview_->setPage(page); });
    faxPageStage_->setPrinterFactory([](const QString& jobName) -> std::unique_ptr<QPagedPaintDevice> {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        useDefaultPrinter(*printer, QStringLiteral("факс не распечатан"));
        printer->setDocName(jobName);
        return printer;
    });
    confirm_ = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("Nimbra"), text,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
            == QMessageBox::Yes;
    };
    RunSequence::Hooks hooks;
    hooks.dialInternet = [this](const std::string& name) { DialInternet(name); };
    hooks.hangUpInternet = [this] { HangUpInternet(); };
    hooks.drawFaxPage = [this] { faxPageStage_->DrawFaxPage(); };
    hooks.startDistribution = [this] { distribution().StartDistribution(); };
    hooks.processCurrent = [this] { distribution().ProcessCurrent(); };
    hooks.runMailSession = [this] { RunMailSession(); };
    hooks.closeWindow = [this] { close(); };
    hooks.closeFaxPort = [this] { distribution().releaseLines(); };
    hooks.confirm = [this](const std::string& text) { return confirm_(QString::fromStdString(text)); };
    run_ = std::make_unique<RunSequence>(
        RunSequence::Parts {*this, *forecast_, *data_, *this, downloadTimer_},
        std::move(hooks));
}

void MainWindow::createStatusWindow()
{
    faxStatusWindow_ = new FaxStatusWindow(this);
    faxStatusWindow_->OnCancel = [this](int line) {
        if (distribution_)
            distribution_->cancelLine(line);
    };
}

void MainWindow::createDistribution()
{
    distribution::Distribution::Hooks hooks;
    hooks.preparedPage = [this] { return preview_->page(); };
    hooks.setSubscriberGridEnabled = [this](bool enabled) { data_->setSubscriberGridEnabled(enabled); };
    hooks.finishDistribution = [this] { guarded([this] { FinishDistribution(); }); };
    hooks.reportError = [this](const std::string& text) { showError(QString::fromStdString(text)); };
    hooks.statusChanged = [this] {
        faxStatusWindow_->showRows(distribution_->lineRows(), distribution_->waitingRows());
    };
    hooks.showSubscriber = [this](const std::string& phone) { data_->showSubscriberBeingCalled(phone); };
    distribution_ = std::make_unique<distribution::Distribution>(
        distribution::Distribution::Parts {*this, data_->subscribers(), data_->callLog(), *faxExecutor_},
        std::move(hooks));
}

distribution::Distribution& MainWindow::distribution() const
{
    if (!distribution_)
        throw std::runtime_error("Рассылка невозможна: таблицы не открыты (см. лог запуска)");
    return *distribution_;
}

void MainWindow::StartRun()
{
    run_->StartRun();
}

void MainWindow::DownloadFinished()
{
    run_->DownloadFinished();
}

void MainWindow::FinishDistribution()
{
    run_->FinishDistribution();
}

// The menu's passes leave a distribution under way alone: its queue is its own.
bool MainWindow::distributionRunning()
{
    if (!distribution_ || !distribution_->running())
        return false;
    writeLog("Рассылка уже идёт");
    return true;
}

void MainWindow::ContinueDistribution()
{
    if (!distributionRunning())
        run_->ContinueDistribution();
}

void MainWindow::StartRepeatPass()
{
    if (!distributionRunning())
        run_->StartRepeatPass();
}

void MainWindow::EmergencySearchSaved()
{
    run_->EmergencySearchSaved();
}

void MainWindow::showSubscriberBeingCalled(const std::string& phone)
{
    data_->showSubscriberBeingCalled(phone);
}

MailSession& MainWindow::mailSession()
{
    if (!mailSession_)
        mailSession_ = std::make_unique<MailSession>(
            *this, log_, *data_,
            MailSession::Hooks {[this](const std::string& name) { DialInternet(name); }, [this] { HangUpInternet(); }});
    return *mailSession_;
}

void MainWindow::RunMailSession()
{
    mailSession().RunMailSession();
}

void MainWindow::RunMailCommands(const std::vector<std::string>& lines)
{
    mailSession().RunMailCommands(lines);
}

// ---------------------------------------------------------------- dial-up

void MainWindow::DialInternet(const std::string& name)
{
    if (distribution_)
        distribution_->releaseLines();
    state_.DialConnection = internet_->DialInternet(name, std::chrono::seconds(settings_.main.DialTimeOut));
}

void MainWindow::HangUpInternet()
{
    internet_->HangUpInternet(state_.DialConnection);
}

// ---------------------------------------------------------------- close

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!closeHandled_) {
        closeHandled_ = true;
        prompt_->answerAllWithDefaults(); // the open question and the waiting ones take their defaults
        runCloseHandler(CloseContext{folder_, settings_, settingsFile_, log_, state_.MailRobotSwitch,
                                     oldMaterialRemover_});
        emit closed();
    }
    event->accept();
}

} // namespace nimbra::app
