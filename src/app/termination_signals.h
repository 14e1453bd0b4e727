// SIGTERM and SIGINT as a Qt signal, so a service manager or Ctrl+C closes the
// main window the ordinary way and its close handler saves everything.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace nimbra::app {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace nimbra::app
