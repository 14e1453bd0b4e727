// Sizes the main window keeps when it is resized: grid cells that share a
// grid's client area evenly.
#pragma once

namespace nimbra::app {

// Rounds to the nearest whole number, a half to the even neighbour.
int roundHalfEven(double value);

struct CellSize {
    int width = 0;
    int height = 0;
};

// Forecast grid: R(width / columns) - 3 wide, R(height / rows) - 3 high but at least 16.
CellSize forecastGridCell(int clientWidth, int clientHeight, int columns, int rows);
// Phrase grid: the same without the minimum height.
CellSize phraseGridCell(int clientWidth, int clientHeight, int columns, int rows);
// Currency grid: R(width / columns) - 3 wide, R(height / rows) - 1 high.
CellSize currencyGridCell(int clientWidth, int clientHeight, int columns, int rows);

} // namespace nimbra::app
