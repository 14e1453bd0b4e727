// Decoded fax pages as Qt images.
#pragma once

#include "faxconv/fax_unpacker.h"

#include <QImage>

namespace nimbra::fax {

// A one-bit image of the page (colour 0 white, 1 black); a null image when the
// page has no rows.
QImage toImage(const UnpackedPage& page);

// Page `page` of an open NFX file as an image; with `doubleHeight` the lines of
// a standard-resolution page are taken twice. A page without lines gives
// FaxError -8005 "CreateBitmapIndirect API failure".
QImage decodePageImage(NfxReader& reader, int page, bool doubleHeight);

} // namespace nimbra::fax
