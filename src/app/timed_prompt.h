// The timed yes/no question. It shows the question, its default answer and a
// progress bar that fills as the time runs out; left alone it closes itself on
// the (10 x seconds + 1)-th tick of 100 ms and the default answer is taken.
// While it is open the rest of the program keeps running (a nested event loop).
//
// One question at a time: a question asked while another is open (by a
// timer or a call's end that runs during the first question) waits in line
// and is shown, with its own text, limit and default, once the questions
// before it have closed; each answer goes back to its own caller. A caller
// whose question was asked later returns first (its handler runs inside the
// earlier question's event loop), so an earlier caller gets its answer when
// the later handler is done.
#pragma once

#include "program/questions.h"

#include <QDialog>
#include <QTimer>

#include <deque>
#include <optional>

class QEventLoop;

class QLabel;
class QProgressBar;
class QPushButton;

namespace nimbra::app {

class TimedPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TimedPrompt(QWidget* parent = nullptr);

    // Shows the question (after the ones asked before it) and waits for Yes,
    // No (also Esc) or the time-out.
    program::Answer ask(const QString& question, int seconds, program::Answer defaultAnswer);
    program::Answer ask(const program::TimedQuestion& question);

    // The program is closing: the open question and every waiting one take
    // their defaults now, and questions asked from now on take theirs at once.
    void answerAllWithDefaults();
    // Questions waiting behind the open one.
    int waiting() const { return static_cast<int>(queue_.size()) - (current_ ? 1 : 0); }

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

    // One question asked and not yet answered.
    struct Pending {
        QString text;
        int seconds;
        program::Answer defaultAnswer;
        std::optional<program::Answer> answer;
        QEventLoop* loop = nullptr;  // the caller's wait
    };

    void showNext();
    void display(Pending& question);
    void answer(Pending& question, program::Answer answer);
    void tick();

    QLabel* question_;
    QLabel* defaultText_;
    QProgressBar* progress_;
    QPushButton* yes_;
    QPushButton* no_;
    QTimer timer_;
    int limit_ = 0;
    int ticks_ = 0;
    std::deque<Pending*> queue_;   // in the order asked; the front one is shown
    Pending* current_ = nullptr;   // the question on the screen
    bool closing_ = false;
};

} // namespace nimbra::app
