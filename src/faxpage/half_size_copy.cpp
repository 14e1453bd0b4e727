#include "half_size_copy.h"

namespace nimbra::faxpage {

QImage halfSizeCopy(const QImage& page)
{
    const int width = page.width() / 2;
    const int height = page.height() / 2;
    if (width < 1 || height < 1)
        return {};
    // Qt's smooth scaling reduces by averaging the area each pixel covers.
    return page.convertToFormat(QImage::Format_RGB32)
        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace nimbra::faxpage
