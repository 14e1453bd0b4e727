#include "timed_prompt.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbra::app {

using program::Answer;
using program::TimedQuestion;

TimedPrompt::TimedPrompt(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Nimbra"));
    setModal(true);

    question_ = new QLabel(this);
    question_->setAlignment(Qt::AlignCenter);
    QFont bold = question_->font();
    bold.setBold(true);
    question_->setFont(bold);
    defaultText_ = new QLabel(this);
    defaultText_->setAlignment(Qt::AlignCenter);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setMinimumWidth(320);

    yes_ = new QPushButton(QStringLiteral("&Yes"), this);
    no_ = new QPushButton(QStringLiteral("&No"), this);
    for (QPushButton* b : {yes_, no_}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
    }
    connect(yes_, &QPushButton::clicked, this, [this] { done(PressedYes); });
    connect(no_, &QPushButton::clicked, this, [this] { done(PressedNo); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addSpacing(24);
    buttons->addWidget(no_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(question_);
    layout->addWidget(defaultText_);
    layout->addWidget(progress_);
    layout->addLayout(buttons);

    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TimedPrompt::tick);
}

Answer TimedPrompt::ask(const TimedQuestion& q)
{
    return ask(QString::fromStdString(q.text), q.seconds, q.defaultAnswer);
}

Answer TimedPrompt::ask(const QString& question, int seconds, Answer defaultAnswer)
{
    if (closing_)
        return defaultAnswer;
    Pending pending{question, seconds, defaultAnswer, std::nullopt, nullptr};
    QEventLoop loop;
    pending.loop = &loop;
    queue_.push_back(&pending);
    showNext();
    while (!pending.answer) {
        if (loop.exec(QEventLoop::DialogExec) < 0 && !pending.answer) {
            // The application is quitting: no event loop runs any more.
            if (current_ == &pending)
                done(TimedOut);
            else
                answer(pending, defaultAnswer);
        }
    }
    return *pending.answer;
}

void TimedPrompt::answerAllWithDefaults()
{
    closing_ = true;
    if (current_)
        done(TimedOut);
    while (!queue_.empty())
        answer(*queue_.front(), queue_.front()->defaultAnswer);
}

// Shows the first waiting question when none is on the screen.
void TimedPrompt::showNext()
{
    if (current_ || queue_.empty() || closing_)
        return;
    display(*queue_.front());
}

void TimedPrompt::display(Pending& q)
{
    current_ = &q;
    question_->setText(q.text);
    limit_ = q.seconds * 10;
    progress_->setRange(0, limit_);
    progress_->setValue(0);

    const bool yesIsDefault = q.defaultAnswer == Answer::Yes;
    defaultText_->setText(yesIsDefault ? QStringLiteral("Значение по умолчанию: Yes")
                                       : QStringLiteral("Значение по умолчанию: No"));
    yes_->setDefault(yesIsDefault);
    no_->setDefault(!yesIsDefault);

    ticks_ = 0;
    timer_.start();
    setResult(0);
    QDialog::show();
}

// Hands `a` to the question's caller and takes it out of the line.
void TimedPrompt::answer(Pending& q, Answer a)
{
    q.answer = a;
    if (q.loop)
        q.loop->exit();
    std::erase(queue_, &q);
    if (current_ == &q)
        current_ = nullptr;
}

void TimedPrompt::tick()
{
    ++ticks_;
    progress_->setValue(std::min(ticks_, limit_));
    if (ticks_ > limit_)
        done(TimedOut);
}

void TimedPrompt::done(int result)
{
    timer_.stop();
    Pending* shown = current_;
    QDialog::done(result);  // hides the dialog
    if (!shown)
        return;
    switch (result) {
    case PressedYes: answer(*shown, Answer::Yes); break;
    case PressedNo: answer(*shown, Answer::No); break;
    default: answer(*shown, shown->defaultAnswer); break;
    }
    // The next question waits for this one's close to be over.
    QTimer::singleShot(0, this, &TimedPrompt::showNext);
}

void TimedPrompt::reject()
{
    done(PressedNo);
}

void TimedPrompt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    (yes_->isDefault() ? yes_ : no_)->setFocus(Qt::OtherFocusReason);
}

void TimedPrompt::closeEvent(QCloseEvent* event)
{
    // Closed from outside (not by a button or Esc): the default answer.
    done(TimedOut);
    event->accept();
}

} // namespace nimbra::app
