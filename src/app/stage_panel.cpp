#include "stage_panel.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbra::app {

using program::StageItem;
using program::kStageItemCount;
using program::stageItemText;

StagePanel::StagePanel(QWidget* parent) : QWidget(parent)
{
    start_ = new QPushButton(QStringLiteral("Пуск"), this);
    start_->setObjectName(QStringLiteral("startButton"));
    QFont big = start_->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    start_->setFont(big);
    start_->setStyleSheet(QStringLiteral("QPushButton { color: #008000; }"));
    start_->setMinimumHeight(56);
    start_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setValue(0);

    stage_ = new QLabel(QStringLiteral("..."), this);
    stage_->setAlignment(Qt::AlignCenter);

    checklist_ = new QListWidget(this);
    for (int i = 0; i < kStageItemCount; ++i) {
        auto* item = new QListWidgetItem(QString::fromUtf8(stageItemText(static_cast<StageItem>(i))), checklist_);
        item->setFlags(Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    checklist_->setEnabled(false);
    checklist_->setFocusPolicy(Qt::NoFocus);
    checklist_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checklist_->setFixedHeight(checklist_->sizeHintForRow(0) * kStageItemCount + 2 * checklist_->frameWidth() + 4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(start_);
    layout->addWidget(progress_);
    layout->addWidget(stage_);
    layout->addWidget(checklist_);
    layout->addStretch();
}

void StagePanel::setStage(const QString& text)
{
    stage_->setText(text);
}

void StagePanel::tick(StageItem item, bool ticked)
{
    checklist_->item(static_cast<int>(item))->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

bool StagePanel::isTicked(StageItem item) const
{
    return checklist_->item(static_cast<int>(item))->checkState() == Qt::Checked;
}

void StagePanel::clearTicks()
{
    for (int i = 0; i < kStageItemCount; ++i)
        tick(static_cast<StageItem>(i), false);
}

} // namespace nimbra::app
