// Posting a task through an executor and waiting for it with a time limit:
// the part of postAndWait that every executor shares.
#pragma once

#include "common/executor.h"

#include <chrono>
#include <functional>

namespace nimbra::fax {

// Posts `task` through `executor` and waits until it has run or `limit` has
// passed; true when it ran in time. A late task still runs, safely: what it
// reports back lives as long as it does.
bool postAndWaitFor(Executor& executor, std::function<void()> task, std::chrono::milliseconds limit);

} // namespace nimbra::fax
