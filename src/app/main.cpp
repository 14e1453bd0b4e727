// Program entry: the command line, the application, the main window and the
// event loop.
#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/termination_signals.h"

#include <QDir>

#include <cstdio>
#include <filesystem>

using namespace nimbra::app;

int main(int argc, char* argv[])
{
    // The window's own options are read before Qt is started, so --help and
    // usage errors work without a display.
    std::vector<std::string> args(argv + 1, argv + argc);
    LaunchOptions launch;
    try {
        launch = parseLaunchOptions(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nimbra: %s\n\n%s", e.what(), usageText().c_str());
        return 2;
    }
    if (launch.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    Application app(argc, argv);
    TerminationSignals terminationSignals;

    std::filesystem::path home = launch.home
                                     ? std::filesystem::path(*launch.home)
                                     : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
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
    MainWindow window(options);

    app.setErrorHandler([&window](const QString& text) { window.showError(text); });
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &window, &QWidget::close);
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    window.show();
    return app.exec();
}
