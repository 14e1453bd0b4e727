// The application's executor: tasks reach the thread of the Qt event loop.
#include "faxsend/qt/qt_executor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nimbra::fax;
using namespace std::chrono_literals;

namespace {

// Creates the one QCoreApplication on the first call and returns it on every later call. The
// statics keep argc and argv valid for the whole life of the application object, which
// QCoreApplication needs.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "qt_executor_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Lets the event loop run until `done` holds or two seconds have passed.
template <typename Done>
bool spin(Done done)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass handles events for at most 10 ms, so the two-second limit is overshot by at most
    // one pass. done is asked once more after the loop, so a condition that became true during the
    // last pass still counts.
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

TEST(QtExecutor, TasksFromOtherThreadsRunOnTheLoopsThread)
{
    application();
    QtExecutor executor;
    std::atomic<bool> posted{false}, waitedOk{false};
    QThread* ranOn = nullptr;
    // The worker blocks in postAndWait until its task has run on this thread. That only happens
    // while spin below runs the loop here; without spin, the wait would time out after 2000 ms and
    // waitedOk would stay false.
    std::thread worker([&] {
        executor.post([&] { posted = true; });
        waitedOk = executor.postAndWait([&] { ranOn = QThread::currentThread(); }, 2000ms);
    });
    EXPECT_TRUE(spin([&] { return waitedOk.load(); }));
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(ranOn, QThread::currentThread());

    bool direct = false;
    EXPECT_TRUE(executor.postAndWait([&] { direct = true; }, 0ms)) << "on the owner's thread it runs at once";
    EXPECT_TRUE(direct);
}

TEST(QtExecutor, AWaitThatRunsOutLeavesALateTaskHarmless)
{
    application();
    QtExecutor executor;
    std::atomic<bool> result{true};
    // The task holds its own reference to the flag. The flag therefore stays alive for the late
    // run, even though postAndWait has already returned false.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&] { result = executor.postAndWait([ran] { *ran = true; }, 100ms); });
    // The loop is not run until the worker has joined. This makes the 100 ms wait time out before
    // the task can run, so result must be false.
    worker.join(); // nobody runs the loop meanwhile
    EXPECT_FALSE(result);
    EXPECT_TRUE(spin([&] { return ran->load(); })) << "the task still runs later";
}
