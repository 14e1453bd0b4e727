#include "fax_status_window.h"

#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbra::fax {

namespace {

// A sunken panel holding caption-value rows.
QFormLayout* newPanel(QGridLayout* grid, int row, int column, int columnSpan = 1)
{
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* form = new QFormLayout(frame);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    grid->addWidget(frame, row, column, 1, columnSpan);
    return form;
}

} // namespace

FaxStatusWindow::FaxStatusWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    // Showing it must not take the keyboard from whatever the operator does.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString::fromStdString(status_.Caption));

    auto* grid = new QGridLayout;
    QFormLayout* call = newPanel(grid, 0, 0);
    addField(call, "Phone number:");
    addField(call, "Fax file name:");
    addField(call, "Cover file name:");
    addField(call, "Total pages:");
    addField(call, "Dial attempt:");
    QFormLayout* session = newPanel(grid, 0, 1);
    addField(session, "Remote ID:");
    addField(session, "Connect BPS:");
    addField(session, "Resolution:");
    addField(session, "Width:");
    addField(session, "Error control:");
    addField(session, "Coding:");
    QFormLayout* page = newPanel(grid, 1, 0);
    addField(page, "Current page:");
    addField(page, "Page length:");
    QFormLayout* transfer = newPanel(grid, 1, 1);
    addField(transfer, "Bytes transferred:");
    addField(transfer, "Elapsed time:");
    QFormLayout* state = newPanel(grid, 2, 0, 2);
    addField(state, "Status:")->setMinimumWidth(260);
    QFormLayout* progress = newPanel(grid, 3, 0, 2);
    meter_ = new QProgressBar;
    meter_->setObjectName(QStringLiteral("Meter"));
    meter_->setRange(0, 100);
    meter_->setValue(0);
    progress->addRow(QStringLiteral("Page progress:"), meter_);

    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { status_.CancelClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setVisible(false);
}

FaxStatusWindow::~FaxStatusWindow()
{
    status_.SetFax(nullptr);
}

QLabel* FaxStatusWindow::addField(QFormLayout* panel, const char* caption)
{
    auto* value = new QLabel;
    value->setTextFormat(Qt::PlainText); // what comes off the line is never markup
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setMinimumWidth(110);
    const QString text = QString::fromLatin1(caption);
    panel->addRow(text, value);
    values_[text] = value;
    return value;
}

QString FaxStatusWindow::valueOf(const QString& caption) const
{
    const auto found = values_.find(caption);
    return found == values_.end() ? QString() : found->second->text();
}

void FaxStatusWindow::showDisplay(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
    if (!placed_) {
        adjustSize();
        if (QWidget* over = parentWidget() ? parentWidget()->window() : nullptr)
            move(over->frameGeometry().center() - rect().center());
        placed_ = true;
    }
    show();
    raise();
}

void FaxStatusWindow::hideDisplay()
{
    hide();
}

void FaxStatusWindow::updateValues(const FaxStatusFields& f)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"Phone number:", &f.phoneNumber},   {"Fax file name:", &f.faxFileName},
        {"Cover file name:", &f.coverFileName}, {"Total pages:", &f.totalPages},
        {"Dial attempt:", &f.dialAttempt},   {"Remote ID:", &f.remoteId},
        {"Connect BPS:", &f.connectBps},     {"Resolution:", &f.resolution},
        {"Width:", &f.width},                {"Error control:", &f.errorControl},
        {"Coding:", &f.coding},
        {"Current page:", &f.currentPage},   {"Page length:", &f.pageLength},
        {"Bytes transferred:", &f.bytesTransferred}, {"Elapsed time:", &f.elapsedTime},
        {"Status:", &f.status},
    };
    for (const auto& [caption, text] : fields)
        values_.at(QString::fromLatin1(caption))->setText(QString::fromStdString(*text));
    meter_->setValue(f.progress);
}

} // namespace nimbra::fax
