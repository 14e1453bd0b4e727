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
        // The waiter goes on also when the task raises (the error travels on
        // to the owner's event loop).
        struct Signal {
            Completion& c;
            ~Signal()
            {
                std::lock_guard guard(c.lock);
                c.ran = true;
                c.done.notify_all();
            }
        } signal{*completion};
        task();
    });
    std::unique_lock guard(completion->lock);
    return completion->done.wait_for(guard, limit, [&] { return completion->ran; });
}

} // namespace nimbra::fax
