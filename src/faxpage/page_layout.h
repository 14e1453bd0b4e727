// The fixed geometry of the fax page: what is drawn where (pixels, y from the
// top, x from the left). The distribution relies on three facts of it: the
// currency block is exactly the last kCurrencyHeight rows, the stamp area
// x 0-320, y 120-240 stays empty, and the contact line starts at (0, 1020).
#pragma once

#include <string_view>

namespace nimbra::faxpage::layout {

inline constexpr int kPageWidth = 1600;
inline constexpr int kWeatherHeight = 1080;  // title, icons, slots, info, contact and rights lines
inline constexpr int kCurrencyHeight = 422;  // the currency block below them
inline constexpr int kPageHeight = kWeatherHeight + kCurrencyHeight;

// Slot columns 1 to 8: left edge and width.
inline constexpr int kSlotWidth = 160;
constexpr int slotLeft(int column) { return 160 * column + 160; }

// Rows of the phrase grid and the bands they are printed in.
inline constexpr int kLabelTop = 120;     // first word of a slot label in 120-180, the rest in 180-240
inline constexpr int kLabelHalf = 60;
inline constexpr int kRowTop = 240;       // phrase row r (1..6) in the band 240 + 120 (r - 1)
inline constexpr int kRowHeight = 120;
constexpr int rowTop(int row) { return kRowTop + kRowHeight * (row - 1); }
inline constexpr int kPicturePadding = 1; // a precipitation picture's top is one row below its band's

// The row icons, drawn at x 0 and the top of their row (rows 1 to 6).
inline constexpr std::string_view kRowIcons[] = {
    "Облачность.bmp", "Осадки.bmp", "Температура.bmp", "Ветер.bmp", "Давление.bmp", "Влажность.bmp",
};

// The stamp area of the subscriber's page (free-until stamp or nothing).
inline constexpr int kStampWidth = 320;
inline constexpr int kStampTop = 120;
inline constexpr int kStampBottom = 240;

// Morning mark before slot columns 2 to 8: dashes 6 rows long every 12 rows,
// starting at y 180; the last one starts at 888.
inline constexpr int kDashFirst = 180;
inline constexpr int kDashLast = 888;
inline constexpr int kDashStep = 12;
inline constexpr int kDashLength = 6;
inline constexpr int kMarkPen = 3;

inline constexpr int kInfoLineY = 958;
inline constexpr int kInfoLineCentre = 1580; // a line that fits starts at (1580 - width) / 2, a longer one at 10
inline constexpr int kLongInfoLineX = 10;
inline constexpr int kContactY = 1020;     // contact phones from x 0, rights line ending at 1570
inline constexpr int kRightsEnd = 1570;
inline constexpr int kSeparatorY = 1083;   // pen 3 across the page

// Currency block.
inline constexpr int kCurrencyHeadingY = 1085;
inline constexpr int kCurrencyRowStep = 60;   // row n (1..5) at 1085 + 60 n
inline constexpr int kUnitsEnd = 200;         // cell (0, n) ends here
inline constexpr int kNameX = 250;            // cell (2, n)
inline constexpr int kRateX = 900;            // cell (3, n)
inline constexpr int kChangeX = 1150;         // cell (5, n)
inline constexpr int kComparisonY = 1445;     // ends at the right edge

// Font sizes (points).
inline constexpr int kTextSize = 40;
inline constexpr int kTemperatureSize = 50;
inline constexpr int kStampSize = 30;
inline constexpr int kTitleHeightLimit = 120; // the title is under 120 pixels high and under the page width

} // namespace nimbra::faxpage::layout
