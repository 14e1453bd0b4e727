// Handing a page to the bitmap-to-fax converter.
#pragma once

#include "faxconv/fax_converter.h"

#include <QImage>

#include <filesystem>
#include <functional>

namespace nimbra::faxpage {

// Converts `page` into the converter's output file with the converter's
// options, output name and handlers as they are set. A page of pure black and
// white goes as one bit per pixel, so every pixel reaches the fax as it is;
// a page with grey or colour (an operator's own picture) goes in colour and the
// converter's dither reduces it. Throws the converter's FaxError.
void convertPage(const QImage& page, fax::FaxConverter& converter);

// Converts `page` into the fax file `file` as the program sends its pages:
// double width for narrow pictures, every other row (standard resolution),
// and `yield` (when given) called now and then to let pending events run.
void convertPageToFile(const QImage& page, const std::filesystem::path& file, std::function<void()> yield = {});

} // namespace nimbra::faxpage
