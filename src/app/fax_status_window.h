// The status window of the fax lines: a small tool window over the main
// window, never modal, shown while a call runs on any line or a busy number
// waits for its next attempt, hidden otherwise. One row per line (its number
// and device, the number called, the status, the page, the line rate, the
// remote identifier, the elapsed time) with a Cancel button that ends that
// line's call; under the rows, the numbers waiting after a busy line. Every
// text is shown as plain text, whatever it holds.
//
//   auto* window = new FaxStatusWindow(mainWindow);
//   window->OnCancel = [&](int row) { lines.cancel(row); };
//   window->showRows(rows, waiting);   // at each change of a line
#pragma once

#include "faxsend/fax_status.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

namespace nimbra::app {

class FaxStatusWindow final : public QWidget {
public:
    // `parent`: the window it is centred over when first shown (may be null).
    explicit FaxStatusWindow(QWidget* parent = nullptr);
    ~FaxStatusWindow() override;

    // The Cancel button of a row.
    std::function<void(int row)> OnCancel;

    // Shows the lines' rows and the waiting numbers; the window is visible
    // while some row has a call or some number waits.
    void showRows(const std::vector<fax::FaxLineRow>& rows, const std::vector<std::string>& waiting);

    // The column captions, in order ("Line", "Phone number", ...).
    static const std::vector<QString>& columns();
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // The text of a row under a column caption; empty for an unknown one.
    QString valueOf(int row, const QString& column) const;
    QPushButton* cancelButton(int row) const;
    // The waiting numbers, one per line.
    QString waitingText() const;

private:
    struct RowWidgets {
        std::vector<QLabel*> cells; // one per column
        QPushButton* cancel = nullptr;
    };

    void setRowCount(int count);
    QLabel* plainLabel();

    QGridLayout* grid_ = nullptr;
    QLabel* waiting_ = nullptr;
    std::vector<RowWidgets> rows_;
    bool placed_ = false; // centred once, then left where the operator puts it
};

} // namespace nimbra::app
