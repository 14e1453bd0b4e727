// The reduced copy of a page for the JPEG pictures (the mailed page and each
// subscriber's saved fax).
#pragma once

#include <QImage>

namespace nimbra::faxpage {

// A new picture of half the page's width and height (whole pixels) with the
// page scaled into all of it; each pixel is the average of the page pixels it
// covers. A page smaller than 2 x 2 gives a null picture.
QImage halfSizeCopy(const QImage& page);

} // namespace nimbra::faxpage
