#include "tick.h"

#include <chrono>

namespace nimbra::fax {

std::uint64_t monotonicMilliseconds()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Tick currentTick()
{
    return static_cast<Tick>(monotonicMilliseconds() / kMillisecondsPerTick);
}

} // namespace nimbra::fax
