#include "posted_wait.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace nimbra::fax {

bool postAndWaitFor(Executor& executor, std::function<void()> task, std::chrono::milliseconds limit)
{
    struct Completion {
        std::mutex lock;
        std::condition_variable done;
        bool ran = false;
    };
    auto completion = std::make_shared<Completion>();
    executor.post([task = std::move(task), completion] {
        task();
        std::lock_guard guard(completion->lock);
        completion->ran = true;
        completion->done.notify_all();
    });
    std::unique_lock guard(completion->lock);
    return completion->done.wait_for(guard, limit, [&] { return completion->ran; });
}

} // namespace nimbra::fax
