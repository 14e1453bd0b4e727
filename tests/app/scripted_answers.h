// Answers the main window's timed questions in tests: every question shown is
// recorded, and the ones with a scripted answer are answered at once by a
// click on their button; the others take their default after the (shortened)
// time limit.
#pragma once

#include "app/main_window.h"
#include "app/timed_prompt.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>
#include <map>
#include <string>
#include <vector>

namespace nimbra::app::testing {

class ScriptedAnswers : public QObject {
public:
    explicit ScriptedAnswers(MainWindow& window) : prompt_(window.prompt())
    {
        prompt_->setTickInterval(1);
        prompt_->installEventFilter(this);
    }

    // The next time a question beginning with `prefix` is shown, it gets
    // `answer`; several calls queue several answers for the same question.
    void answer(const std::string& prefix, program::Answer answer) { script_[prefix].push_back(answer); }
    // The next time a question beginning with `prefix` is shown, `action`
    // runs (from the question's own event loop) instead of an answer.
    void onQuestion(const std::string& prefix, std::function<void()> action) { actions_[prefix] = std::move(action); }
    // Every question asked so far, in order.
    const std::vector<std::string>& asked() const { return asked_; }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& q : asked_)
            n += q.starts_with(prefix);
        return n;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == prompt_ && event->type() == QEvent::Show) {
            const std::string question = prompt_->questionLabel()->text().toStdString();
            asked_.push_back(question);
            for (auto& [prefix, action] : actions_)
                if (question.starts_with(prefix) && action) {
                    QTimer::singleShot(0, prompt_, std::exchange(action, nullptr));
                    return false;
                }
            for (auto& [prefix, answers] : script_) {
                if (!question.starts_with(prefix) || answers.empty())
                    continue;
                QPushButton* button = answers.front() == program::Answer::Yes ? prompt_->yesButton() : prompt_->noButton();
                answers.pop_front();
                QTimer::singleShot(0, button, [button = QPointer<QPushButton>(button)] {
                    if (button)
                        button->click();
                });
                break;
            }
        }
        return false;
    }

private:
    TimedPrompt* prompt_;
    std::map<std::string, std::deque<program::Answer>> script_;
    std::map<std::string, std::function<void()>> actions_;
    std::vector<std::string> asked_;
};

} // namespace nimbra::app::testing
