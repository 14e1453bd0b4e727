#include "fax_image.h"

#include "common/fax_error.h"

#include <cstring>

namespace nimbra::fax {

QImage toImage(const UnpackedPage& page)
{
    if (page.rows <= 0 || page.width <= 0)
        return {};
    QImage image(page.width, page.rows, QImage::Format_Mono);
    if (image.isNull())
        throw FaxError(ecOutOfMemory);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < page.rows; ++y)
        std::memcpy(image.scanLine(y), page.row(y), static_cast<std::size_t>(page.bytesPerRow()));
    return image;
}

QImage decodePageImage(NfxReader& reader, int page, bool doubleHeight)
{
    UnpackOptions options;
    options.doubleHeight = doubleHeight;
    const QImage image = toImage(unpackPage(reader, page, options));
    if (image.isNull())
        throw FaxError(ecCreateBitmapFailed);
    return image;
}

} // namespace nimbra::fax
