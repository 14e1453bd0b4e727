#include "timed_prompt.h"

#include <QCloseEvent>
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
    question_->setText(question);
    limit_ = seconds * 10;
    progress_->setRange(0, limit_);
    progress_->setValue(0);

    const bool yesIsDefault = defaultAnswer == Answer::Yes;
    defaultText_->setText(yesIsDefault ? QStringLiteral("Значение по умолчанию: Yes")
                                       : QStringLiteral("Значение по умолчанию: No"));
    yes_->setDefault(yesIsDefault);
    no_->setDefault(!yesIsDefault);

    ticks_ = 0;
    timer_.start();
    switch (exec()) {
    case PressedYes: return Answer::Yes;
    case PressedNo: return Answer::No;
    default: return defaultAnswer;
    }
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
    QDialog::done(result);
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
