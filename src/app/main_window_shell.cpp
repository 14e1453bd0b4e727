// The main window as the shell the stages talk to the operator through, and
// as the display a run changes: thin forwarding to the window's parts.
#include "main_window.h"

#include "app/page_tab.h"
#include "app/stage_panel.h"
#include "app/tabs/forecast_tab.h"
#include "app/tabs/mail_robot_tab.h"
#include "app/timed_prompt.h"
#include "day/forecast_acquisition.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace nimbra::app {

using program::Answer;
using program::BottomTab;
using program::StageItem;
using program::TimedQuestion;
using program::TopTab;

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// ---------------------------------------------------------------- Shell

void MainWindow::writeLog(std::string_view text)
{
    log_.writeLog(text);
}

void MainWindow::writeLogPlain(std::string_view text)
{
    log_.writeLogPlain(text);
}

Answer MainWindow::AskTimed(const TimedQuestion& question)
{
    // After the close handler nobody is asked any more: the program is ending.
    if (closeHandled_)
        return question.defaultAnswer;
    return prompt_->ask(question);
}

void MainWindow::setStage(std::string_view text)
{
    stagePanel_->setStage(toQString(text));
}

void MainWindow::tickStage(StageItem item, bool ticked)
{
    stagePanel_->tick(item, ticked);
}

void MainWindow::setProgress(int position, int maximum)
{
    QProgressBar* bar = stagePanel_->progressBar();
    bar->setMaximum(maximum);
    bar->setValue(position);
}

void MainWindow::setMailStatus(std::string_view text)
{
    mailRobotTab_->setStatus(toQString(text));
}

void MainWindow::processPendingEvents()
{
    QApplication::processEvents();
}

void MainWindow::showTab(BottomTab tab)
{
    bottomTabs_->setCurrentIndex(static_cast<int>(tab));
}

void MainWindow::showTab(TopTab tab)
{
    topTabs_->setCurrentIndex(static_cast<int>(tab));
}

void MainWindow::showError(const QString& text)
{
    writeLog(text.toStdString());
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Nimbra"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// ---------------------------------------------------------------- RunDisplay

std::string MainWindow::startCaption() const
{
    return stagePanel_->startButton()->text().toStdString();
}

void MainWindow::setStartCaption(std::string_view caption)
{
    stagePanel_->startButton()->setText(toQString(caption));
}

void MainWindow::clearStageTicks()
{
    stagePanel_->clearTicks();
}

void MainWindow::clearForecastNote()
{
    forecastTab_->bottomLabel()->clear();
}

void MainWindow::focusBottomTabs()
{
    bottomTabs_->setFocus();
}

void MainWindow::setForecastViewVisible(bool visible)
{
    weatherPage_->view()->setVisible(visible);
}

} // namespace nimbra::app
