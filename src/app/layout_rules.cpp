#include "layout_rules.h"

#include <algorithm>
#include <cmath>

namespace nimbra::app {

int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode is to nearest, ties to even
}

namespace {

int share(int extent, int count, int minus)
{
    return count > 0 ? roundHalfEven(static_cast<double>(extent) / count) - minus : 0;
}

} // namespace

CellSize forecastGridCell(int clientWidth, int clientHeight, int columns, int rows)
{
    return {share(clientWidth, columns, 3), std::max(16, share(clientHeight, rows, 3))};
}

CellSize phraseGridCell(int clientWidth, int clientHeight, int columns, int rows)
{
    return {share(clientWidth, columns, 3), share(clientHeight, rows, 3)};
}

CellSize currencyGridCell(int clientWidth, int clientHeight, int columns, int rows)
{
    return {share(clientWidth, columns, 3), share(clientHeight, rows, 1)};
}

} // namespace nimbra::app
