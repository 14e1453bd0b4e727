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

} // namespace
} // namespace nimbra::app
