/*
 * Turns any exception that escapes a Qt event handler into a report, sent to the installed error
 * handler or else to stderr, while the event loop keeps running.
 */
#include "application.h"

#include <cstdio>
#include <exception>

namespace nimbra::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("неизвестная ошибка"));
    }
    // False tells Qt the event was not handled.
    return false;
}

void Application::report(const QString& text)
{
    if (errorHandler_)
        errorHandler_(text);
    else
        std::fprintf(stderr, "nimbra: %s\n", text.toLocal8Bit().constData());
}

} // namespace nimbra::app
