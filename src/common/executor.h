// Runs work on the thread that owns an object (the user-interface thread in the
// program). The fax engine, running on the serial dispatcher's thread, reaches
// its owner only through an Executor.
#pragma once

#include <chrono>
#include <functional>

namespace nimbra {

class Executor {
public:
    virtual ~Executor() = default;
    // Queues `task` to run on the owner's thread; returns at once.
    virtual void post(std::function<void()> task) = 0;
    // Queues `task` and waits until it has run or `limit` has passed. Returns
    // true when it ran in time. A task that missed its limit may still run later,
    // so it must not refer to the caller's stack.
    virtual bool postAndWait(std::function<void()> task, std::chrono::milliseconds limit) = 0;
};

} // namespace nimbra
