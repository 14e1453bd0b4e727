// Program entry: the command line, the application, the main window and the
// event loop.
#include "app/application.h"
#include "app/main_window.h"
#include "app/platform_noise.h"
#include "app/termination_signals.h"
#include "program/command_line.h"
#include "program/program_home.h"

#include <QDir>
#include <QIcon>

#include <cstdio>
#include <filesystem>

using namespace nimbra::app;
namespace program = nimbra::program;

int main(int argc, char* argv[])
{
    // The window's own options are read before Qt is started, so --help and
    // usage errors work without a display.
    std::vector<std::string> args(argv + 1, argv + argc);
    program::LaunchOptions launch;
    try {
        launch = program::parseLaunchOptions(args);
    } catch (const program::UsageError& e) {
        std::fprintf(stderr, "nimbra: %s\n\n%s", e.what(), program::usageText().c_str());
        return 2;
    }
    if (launch.help) {
        std::fputs(program::usageText().c_str(), stdout);
        return 0;
    }

    // Without a display (a service started by a timer, a remote shell) the
    // program runs unseen on the offscreen platform instead of failing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    Application app(argc, argv);
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("nimbra"))); // the installed icon, when there is one
    TerminationSignals terminationSignals;
    // Nobody sees the window: the log goes to standard error, where a
    // service manager keeps it in its journal.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen")
                          || QGuiApplication::platformName() == QLatin1String("minimal");
    if (headless)
        dropPlatformNoise();

    std::filesystem::path home = program::chooseProgramFolder(
        launch.home, std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (!std::filesystem::is_directory(home, ec)) {
        std::fprintf(stderr, "nimbra: %s is not a folder the program can use\n", home.c_str());
        return 1;
    }
    home = std::filesystem::absolute(home, ec).lexically_normal();
    if (home.has_filename() == false && home.has_parent_path())
        home = home.parent_path(); // no trailing separator

    MainWindow::Options options;
    options.home = home;
    options.arguments = launch.arguments;
    options.logToStderr = launch.logToStderr || headless;
    options.notAfter = launch.notAfter.value_or(-1);
    MainWindow window(options);

    app.setErrorHandler([&window](const QString& text) { window.showError(text); });
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &window, &QWidget::close);
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    window.show();
    const int status = app.exec();
    // The exit status tells a service manager whether the unattended day went through.
    return status != 0 ? status : window.exitStatus();
}
