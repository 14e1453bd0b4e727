// Reduction of colour pictures to black and white with an ordered dither: a
// pixel is black when the sum of its red, green and blue parts lies below the
// threshold T(x mod 16, y mod 16), a value from 0 to 310 in steps of 10.
#pragma once

#include "raster.h"

#include <cstdint>

namespace nimbra::fax {

// T(x, y) for any x, y >= 0 (the table repeats every 16 pixels both ways).
int ditherThreshold(int x, int y);

// ORs the black pixels 0 .. count-1 of picture row y into a raw line starting
// at bit 7 of raw[0] (1 is black). Colour depths take the threshold rule; a
// 1-bit row is taken as it is (its 0 bits are black).
void thresholdRow(const RasterView& picture, int y, int count, std::uint8_t* raw);

} // namespace nimbra::fax
