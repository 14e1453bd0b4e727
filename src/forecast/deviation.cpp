#include "deviation.h"

namespace nimbra::forecast {

int SeededDeviation::draw()
{
    // Six outcomes; draws beyond the largest multiple of six are redrawn so
    // that every outcome is equally likely.
    constexpr std::uint32_t limit = 0xFFFFFFFFu - 0xFFFFFFFFu % 6;
    std::uint32_t value;
    do
        value = static_cast<std::uint32_t>(engine_());
    while (value >= limit);
    return static_cast<int>(value % 6) - 3;
}

} // namespace nimbra::forecast
