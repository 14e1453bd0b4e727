// Grey-scale JPEG pictures of fax pages, written with libjpeg-turbo.
#pragma once

#include <QImage>

#include <filesystem>
#include <stdexcept>

namespace nimbra::faxpage {

class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encodes `picture` as a one-channel (grey) baseline JPEG of `quality` (1 to
// 100) and writes it to `file`, replacing it. Throws JpegError naming the file
// when the picture is empty or the file cannot be written; no partial file is
// left behind.
void saveGreyJpeg(const QImage& picture, const std::filesystem::path& file, int quality);

} // namespace nimbra::faxpage
