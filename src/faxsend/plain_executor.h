// An executor without an event loop, for the command-line tool and tests: the
// owner's thread runs the queued tasks when it calls runPending() or
// runUntil().
#pragma once

#include "common/executor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nimbra::fax {

class PlainExecutor final : public Executor {
public:
    // The constructing thread is the owner.
    PlainExecutor();

    void post(std::function<void()> task) override;
    // Run at once when called on the owner's thread (waiting would block it).
    bool postAndWait(std::function<void()> task, std::chrono::milliseconds limit) override;

    // Owner side: runs every task queued so far.
    void runPending();
    // Owner side: runs tasks as they come until `done` holds or `limit` has
    // passed; true when `done` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    std::thread::id owner_;
};

} // namespace nimbra::fax
