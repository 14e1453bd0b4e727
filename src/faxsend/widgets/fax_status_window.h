// The status window of a send component: a small tool window over the main
// window, never modal, shown by the first status notification of a run and
// hidden by the last. It shows the fields of FaxStatusFields under their
// captions in six panels, a page progress meter and a Cancel button that
// stops the call (AbortTransmit; the run ends with -6005).
//
//   auto* window = new FaxStatusWindow(mainWindow);
//   window->attach(sendFax);
#pragma once

#include "faxsend/fax_status.h"

#include <QWidget>

#include <map>
#include <string>

class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace nimbra::fax {

class FaxStatusWindow final : public QWidget, public FaxStatusView {
public:
    // `parent`: the window it is centred over when shown (may be null).
    explicit FaxStatusWindow(QWidget* parent = nullptr);
    ~FaxStatusWindow() override;

    // Links the window to `fax`: its status notifications drive the window,
    // Cancel calls its AbortTransmit.
    void attach(SendFax& fax) { status_.SetFax(&fax); }
    FaxStatus& status() { return status_; }

    // The value shown beside a caption ("Remote ID:"); empty for an unknown one.
    QString valueOf(const QString& caption) const;
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* meter() const { return meter_; }

    void showDisplay(const std::string& caption) override;
    void hideDisplay() override;
    void updateValues(const FaxStatusFields& fields) override;

private:
    QLabel* addField(QFormLayout* panel, const char* caption);

    FaxStatus status_{*this};
    std::map<QString, QLabel*> values_; // by caption
    QProgressBar* meter_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool placed_ = false;               // centred once, then left where the operator puts it
};

} // namespace nimbra::fax
