#include "fax_status_window.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbra::app {

using fax::FaxLineRow;

namespace {

// The texts of a row, in the order of columns().
std::vector<const std::string*> cellsOf(const FaxLineRow& row)
{
    return {&row.line, &row.phone, &row.status, &row.page, &row.rate, &row.coding, &row.remoteId, &row.elapsed};
}

} // namespace

const std::vector<QString>& FaxStatusWindow::columns()
{
    static const std::vector<QString> captions = {
        QStringLiteral("Line"), QStringLiteral("Phone number"), QStringLiteral("Status"), QStringLiteral("Page"),
        QStringLiteral("BPS"),  QStringLiteral("Coding"),       QStringLiteral("Remote ID"),
        QStringLiteral("Elapsed"),
    };
    return captions;
}

FaxStatusWindow::FaxStatusWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    // Showing it must not take the keyboard from whatever the operator does.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Fax Status"));

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    for (int c = 0; c < static_cast<int>(columns().size()); ++c) {
        QLabel* caption = plainLabel();
        caption->setText(columns()[static_cast<size_t>(c)]);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        grid_->addWidget(caption, 0, c);
    }
    grid_->setColumnMinimumWidth(2, 260); // the status texts are the longest

    waiting_ = plainLabel();
    waiting_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid_);
    layout->addWidget(waiting_);
    layout->addStretch();
    setVisible(false);
}

FaxStatusWindow::~FaxStatusWindow() = default;

QLabel* FaxStatusWindow::plainLabel()
{
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText); // a remote identifier or a phone is never markup
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void FaxStatusWindow::setRowCount(int count)
{
    while (rowCount() > count) {
        RowWidgets row = rows_.back();
        rows_.pop_back();
        for (QLabel* cell : row.cells)
            delete cell;
        delete row.cancel;
    }
    while (rowCount() < count) {
        const int index = rowCount();
        RowWidgets row;
        for (int c = 0; c < static_cast<int>(columns().size()); ++c) {
            row.cells.push_back(plainLabel());
            grid_->addWidget(row.cells.back(), index + 1, c);
        }
        row.cancel = new QPushButton(QStringLiteral("Cancel"), this);
        connect(row.cancel, &QPushButton::clicked, this, [this, index] {
            if (OnCancel)
                OnCancel(index);
        });
        grid_->addWidget(row.cancel, index + 1, static_cast<int>(columns().size()));
        rows_.push_back(row);
    }
}

void FaxStatusWindow::showRows(const std::vector<FaxLineRow>& rows, const std::vector<std::string>& waiting)
{
    setRowCount(static_cast<int>(rows.size()));
    bool calling = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto texts = cellsOf(rows[r]);
        for (size_t c = 0; c < texts.size(); ++c)
            rows_[r].cells[c]->setText(QString::fromStdString(*texts[c]));
        rows_[r].cancel->setEnabled(rows[r].cancellable);
        calling = calling || rows[r].cancellable;
    }
    QString waitingLines;
    for (const auto& line : waiting)
        waitingLines += (waitingLines.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(line);
    waiting_->setText(waitingLines);
    waiting_->setVisible(!waiting.empty());

    if (!calling && waiting.empty()) {
        hide();
        return;
    }
    if (isVisible())
        return;
    if (!placed_) {
        adjustSize();
        if (QWidget* over = parentWidget() ? parentWidget()->window() : nullptr)
            move(over->frameGeometry().center() - rect().center());
        placed_ = true;
    }
    show();
    // The offscreen platform of unattended runs has no stacking to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
}

QString FaxStatusWindow::valueOf(int row, const QString& column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    for (size_t c = 0; c < columns().size(); ++c)
        if (columns()[c] == column)
            return rows_[static_cast<size_t>(row)].cells[c]->text();
    return {};
}

QPushButton* FaxStatusWindow::cancelButton(int row) const
{
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].cancel : nullptr;
}

QString FaxStatusWindow::waitingText() const
{
    return waiting_->text();
}

} // namespace nimbra::app
