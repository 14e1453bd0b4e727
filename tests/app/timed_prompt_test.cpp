// The timed question with real widgets and key presses.
#include "app/timed_prompt.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::app {

using program::Answer;

namespace {

// Runs `action` once the question is on the screen.
void whenShown(TimedPrompt& prompt, std::function<void()> action)
{
    QTimer::singleShot(0, &prompt, [&prompt, action] {
        ASSERT_TRUE(prompt.isVisible());
        action();
    });
}

TEST(TimedPrompt, LeftAloneItTakesTheDefaultWhenTheBarIsFull)
{
    struct Case {
        int seconds;
        Answer defaultAnswer;
    };
    for (const Case c : {Case{5, Answer::Yes}, Case{10, Answer::No}}) {
        TimedPrompt prompt;
        prompt.setTickInterval(1);
        EXPECT_EQ(prompt.ask(QStringLiteral("Закрыть информер?"), c.seconds, c.defaultAnswer), c.defaultAnswer);
        EXPECT_EQ(prompt.progressBar()->maximum(), c.seconds * 10);
        EXPECT_EQ(prompt.progressBar()->value(), c.seconds * 10);
        EXPECT_EQ(prompt.elapsedTicks(), c.seconds * 10 + 1); // the tick after the full bar closed it
        EXPECT_FALSE(prompt.isVisible());
    }
}

TEST(TimedPrompt, KeysAndButtonsAnswer)
{
    struct Case {
        const char* name;
        Answer defaultAnswer;
        std::function<void(TimedPrompt&)> press;
        Answer expected;
    };
    const Case cases[] = {
        {"Enter gives the default No", Answer::No, [](TimedPrompt& p) { QTest::keyClick(&p, Qt::Key_Return); },
         Answer::No},
        {"Enter gives the default Yes", Answer::Yes, [](TimedPrompt& p) { QTest::keyClick(&p, Qt::Key_Enter); },
         Answer::Yes},
        {"Esc is No even when Yes is the default", Answer::Yes,
         [](TimedPrompt& p) { QTest::keyClick(&p, Qt::Key_Escape); }, Answer::No},
        {"clicking Yes", Answer::No, [](TimedPrompt& p) { QTest::mouseClick(p.yesButton(), Qt::LeftButton); },
         Answer::Yes},
        {"Alt+N", Answer::Yes, [](TimedPrompt& p) { QTest::keyClick(&p, Qt::Key_N, Qt::AltModifier); }, Answer::No},
    };
    TimedPrompt prompt; // one dialog, reused as in the program
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        whenShown(prompt, [&] {
            QPushButton* def = c.defaultAnswer == Answer::Yes ? prompt.yesButton() : prompt.noButton();
            EXPECT_EQ(prompt.focusWidget(), def);
            c.press(prompt);
        });
        EXPECT_EQ(prompt.ask(QStringLiteral("Запустить информер?"), 60, c.defaultAnswer), c.expected);
    }
}

TEST(TimedPrompt, ExactlyOneDefaultButtonAndItsLabel)
{
    TimedPrompt prompt;
    for (const Answer def : {Answer::Yes, Answer::No, Answer::Yes}) {
        whenShown(prompt, [&] {
            EXPECT_NE(prompt.yesButton()->isDefault(), prompt.noButton()->isDefault());
            EXPECT_EQ(prompt.yesButton()->isDefault(), def == Answer::Yes);
            EXPECT_EQ(prompt.defaultLabel()->text(), def == Answer::Yes ? QStringLiteral("Значение по умолчанию: Yes")
                                                                       : QStringLiteral("Значение по умолчанию: No"));
            EXPECT_EQ(prompt.questionLabel()->text(), QStringLiteral("Остановить рассылку факсов?"));
            prompt.noButton()->click();
        });
        prompt.ask(QStringLiteral("Остановить рассылку факсов?"), 10, def);
    }
}

TEST(TimedPrompt, OtherHandlersRunWhileTheQuestionWaits)
{
    TimedPrompt prompt;
    prompt.setTickInterval(5);
    int fired = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++fired; });
    other.start(1);
    prompt.ask(QStringLiteral("Запустить Mail Robot?"), 1, Answer::Yes);
    EXPECT_GT(fired, 0);
}

// What happens to two questions that overlap: the second one is asked by a
// timer while the first is on the screen.
struct Overlap : QObject {
    TimedPrompt prompt;
    std::map<QString, std::function<void()>> onShow; // by question text
    std::vector<std::string> events;

    Overlap()
    {
        prompt.setTickInterval(5); // a second is 50 ms
        prompt.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            const QString text = prompt.questionLabel()->text();
            events.push_back("shown " + text.toStdString() + " (" + prompt.defaultLabel()->text().toStdString() + ")");
            if (const auto action = onShow.find(text); action != onShow.end() && action->second)
                QTimer::singleShot(0, &prompt, action->second);
        }
        return false;
    }
    static std::string name(Answer a) { return a == Answer::Yes ? "Yes" : "No"; }
};

TEST(TimedPrompt, AQuestionAskedWhileAnotherIsOpenWaitsForItAndGetsItsOwnAnswer)
{
    const QString first = QStringLiteral("Запустить информер?");
    const QString second = QStringLiteral("Остановить рассылку факсов?");
    struct Case {
        const char* name;
        const char* firstPress;  // "Yes", "No" or nullptr: left to time out (default Yes)
        const char* secondPress; // the same (default No)
        Answer firstAnswer, secondAnswer;
    } cases[] = {
        {"both answered", "No", "Yes", Answer::No, Answer::Yes},
        {"both time out", nullptr, nullptr, Answer::Yes, Answer::No},
        {"the first times out, the second is answered", nullptr, "Yes", Answer::Yes, Answer::Yes},
        {"the first is answered, the second times out", "No", nullptr, Answer::No, Answer::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Overlap o;
        const auto press = [&o](const char* button) -> std::function<void()> {
            if (!button)
                return nullptr;
            QPushButton* b = std::string(button) == "Yes" ? o.prompt.yesButton() : o.prompt.noButton();
            return [b] { b->click(); };
        };
        int secondTicks = -1;
        o.onShow[first] = [&] {
            // The second question comes while the first is open (and stays
            // open a while longer when it is to be answered by a click).
            QTimer::singleShot(5, &o.prompt, [&] {
                o.events.push_back("asked " + second.toStdString() + ", " + std::to_string(o.prompt.waiting())
                                   + " waiting before");
                const Answer a = o.prompt.ask(second, 2, Answer::No);
                secondTicks = o.prompt.elapsedTicks();
                o.events.push_back("answered " + second.toStdString() + ": " + Overlap::name(a));
            });
            if (c.firstPress)
                QTimer::singleShot(30, &o.prompt, press(c.firstPress));
        };
        o.onShow[second] = press(c.secondPress);

        const Answer a = o.prompt.ask(first, 3, Answer::Yes);
        o.events.push_back("answered " + first.toStdString() + ": " + Overlap::name(a));
        EXPECT_EQ(o.events, (std::vector<std::string>{
                                "shown Запустить информер? (Значение по умолчанию: Yes)",
                                "asked Остановить рассылку факсов?, 0 waiting before",
                                "shown Остановить рассылку факсов? (Значение по умолчанию: No)",
                                "answered Остановить рассылку факсов?: " + Overlap::name(c.secondAnswer),
                                "answered Запустить информер?: " + Overlap::name(c.firstAnswer),
                            }));
        if (!c.secondPress) {
            EXPECT_EQ(secondTicks, 2 * 10 + 1) << "the second question's own time limit";
        }
        EXPECT_FALSE(o.prompt.isVisible());
        EXPECT_EQ(o.prompt.waiting(), 0);
    }
}

TEST(TimedPrompt, AtCloseTheOpenAndTheWaitingQuestionsTakeTheirDefaults)
{
    Overlap o;
    const QString first = QStringLiteral("Ошибки при работе с почтой. Перезапустить MailRobot?");
    const QString second = QStringLiteral("Остановить рассылку факсов?");
    std::optional<Answer> secondAnswer, later;
    o.onShow[first] = [&] {
        QTimer::singleShot(0, &o.prompt, [&] {
            QTimer::singleShot(0, &o.prompt, [&] {
                EXPECT_EQ(o.prompt.waiting(), 1);
                o.prompt.answerAllWithDefaults();
            });
            secondAnswer = o.prompt.ask(second, 60, Answer::No);
        });
    };
    EXPECT_EQ(o.prompt.ask(first, 300, Answer::Yes), Answer::Yes);
    EXPECT_EQ(secondAnswer, Answer::No);
    // Nothing is shown any more: every question takes its default at once.
    EXPECT_EQ(o.prompt.ask(QStringLiteral("Закрыть информер?"), 60, Answer::No), Answer::No);
    EXPECT_EQ(o.events.size(), 1u);
    EXPECT_FALSE(o.prompt.isVisible());
}

} // namespace
} // namespace nimbra::app
