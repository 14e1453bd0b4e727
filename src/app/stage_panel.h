// The stage panel of the main window: the start/stop button, a progress bar,
// the stage label and the checklist of the seven stages of a run.
#pragma once

#include "program/shell.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace nimbra::app {

class StagePanel : public QWidget {
    Q_OBJECT
public:
    explicit StagePanel(QWidget* parent = nullptr);

    // Caption "Пуск" when idle, "Стоп" while a run is under way.
    QPushButton* startButton() const { return start_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* stageLabel() const { return stage_; }
    QListWidget* checklist() const { return checklist_; }

    void setStage(const QString& text);
    void tick(program::StageItem item, bool ticked);
    bool isTicked(program::StageItem item) const;
    void clearTicks();

private:
    QPushButton* start_;
    QProgressBar* progress_;
    QLabel* stage_;
    QListWidget* checklist_;
};

} // namespace nimbra::app
