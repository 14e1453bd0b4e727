#include "plain_executor.h"

#include "posted_wait.h"

#include <algorithm>
#include <memory>

namespace nimbra::fax {

PlainExecutor::PlainExecutor() : owner_(std::this_thread::get_id())
{
}

void PlainExecutor::post(std::function<void()> task)
{
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_all();
}

bool PlainExecutor::postAndWait(std::function<void()> task, std::chrono::milliseconds limit)
{
    if (std::this_thread::get_id() == owner_) {
        task();
        return true;
    }
    return postAndWaitFor(*this, std::move(task), limit);
}

void PlainExecutor::runPending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(tasks_);
    }
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // The tasks behind the one that raised stay queued, in order.
            std::lock_guard guard(lock_);
            tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            throw;
        }
    }
}

bool PlainExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // `done` may depend on more than the tasks: it is looked at least every
    // 20 ms.
    constexpr auto kLook = std::chrono::milliseconds(20);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runPending();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return false;
        std::unique_lock guard(lock_);
        queued_.wait_until(guard, std::min(until, now + kLook), [&] { return !tasks_.empty(); });
    }
}

} // namespace nimbra::fax
