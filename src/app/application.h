// The application object. An error that escapes an event handler ends up
// here instead of ending the program: it is handed to the error handler (the
// main window logs it and shows it in a box that does not block), and the
// event loop goes on, so an unattended run is never left hanging on a dialog.
#pragma once

#include <QApplication>

#include <functional>

namespace nimbra::app {

class Application : public QApplication {
public:
    using ErrorHandler = std::function<void(const QString& text)>;

    Application(int& argc, char** argv);

    void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const QString& text);

    ErrorHandler errorHandler_;
};

} // namespace nimbra::app
