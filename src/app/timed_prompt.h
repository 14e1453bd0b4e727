// The timed yes/no question. It shows the question, its default answer and a
// progress bar that fills as the time runs out; left alone it closes itself on
// the (10 x seconds + 1)-th tick of 100 ms and the default answer is taken.
// While it is open the rest of the program keeps running (a nested event loop).
#pragma once

#include "program/questions.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nimbra::app {

class TimedPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TimedPrompt(QWidget* parent = nullptr);

    // Shows the question and waits for Yes, No (also Esc) or the time-out.
    program::Answer ask(const QString& question, int seconds, program::Answer defaultAnswer);
    program::Answer ask(const program::TimedQuestion& question);

    // Tests shorten the 100 ms tick; the number of ticks stays 10 per second.
    void setTickInterval(int milliseconds) { timer_.setInterval(milliseconds); }

    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* questionLabel() const { return question_; }
    QLabel* defaultLabel() const { return defaultText_; }
    // Ticks counted since the question was shown.
    int elapsedTicks() const { return ticks_; }

    void done(int result) override;
    // Esc: the No button is also the cancel button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum Result { TimedOut = 0, PressedYes = 1, PressedNo = 2 };

    void tick();

    QLabel* question_;
    QLabel* defaultText_;
    QProgressBar* progress_;
    QPushButton* yes_;
    QPushButton* no_;
    QTimer timer_;
    int limit_ = 0;
    int ticks_ = 0;
};

} // namespace nimbra::app
