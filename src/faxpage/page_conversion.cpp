/*
 * Hands a page image to fax::FaxConverter in one of two forms. When every pixel is pure black or
 * pure white, the page goes as packed 1-bit rows; otherwise it goes as its 32-bit pixels.
 * convertPageToFile converts into a ".new" file beside the target and renames it over the target
 * once the conversion is done.
 */
#include "page_conversion.h"

#include "common/fax_error.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nimbra::faxpage {

namespace {

// One bit per pixel, leftmost pixel in bit 7, 1 white; nothing when some pixel
// is neither pure black nor pure white.
std::optional<std::vector<std::uint8_t>> packBlackAndWhite(const QImage& page, size_t stride)
{
    // Rows are stride = (width + 7) / 8 bytes, for example 216 for a width of 1728. Bits start at
    // 0 (black), so padding bits after the last pixel stay 0.
    std::vector<std::uint8_t> bits(stride * static_cast<size_t>(page.height()), 0);
    for (int y = 0; y < page.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        std::uint8_t* out = bits.data() + stride * static_cast<size_t>(y);
        for (int x = 0; x < page.width(); ++x) {
            // The alpha byte is masked off, so ARGB32 pixels are compared by colour alone.
            const QRgb colour = row[x] & 0xFFFFFFu;
            if (colour == 0xFFFFFFu)
                out[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
            else if (colour != 0)
                return std::nullopt;
        }
    }
    return bits;
}

} // namespace

void convertPage(const QImage& page, fax::FaxConverter& converter)
{
    // Both accepted formats store each pixel as one QRgb, so they are used without a copy.
    const QImage colour = page.format() == QImage::Format_RGB32 || page.format() == QImage::Format_ARGB32
                              ? page
                              : page.convertToFormat(QImage::Format_RGB32);
    const size_t stride = (static_cast<size_t>(colour.width()) + 7) / 8;
    // A null image and a page with grey or coloured pixels both take the 32-bit path below.
    if (const auto bits = colour.isNull() ? std::nullopt : packBlackAndWhite(colour, stride)) {
        const fax::RasterView view{colour.width(), colour.height(), 1, bits->data(), static_cast<std::ptrdiff_t>(stride)};
        converter.ConvertBitmap(&view);
        return;
    }
    // The 32-bit view keeps the image's own bytesPerLine as its stride.
    const fax::RasterView view{colour.width(), colour.height(), 32, colour.constBits(), colour.bytesPerLine()};
    converter.ConvertBitmap(&view);
}

void convertPageToFile(const QImage& page, const std::filesystem::path& file, std::function<void()> yield)
{
    // Written beside the file and put in its place when whole: a call that
    // is sending the old file keeps reading it to its end.
    std::filesystem::path fresh = file;
    fresh += ".new";
    fax::FaxConverter converter;
    // coYield is added only when a yield handler is given.
    converter.setOptions(fax::coDoubleWidth | fax::coHalfHeight | (yield ? fax::coYield : 0u));
    converter.setOutFileName(fresh.string());
    if (yield)
        converter.setYieldHandler([yield = std::move(yield)] {
            yield();
            return true;
        });
    convertPage(page, converter);
    std::error_code ec;
    // rename replaces an existing target file.
    std::filesystem::rename(fresh, file, ec);
    if (ec) {
        // The error is built before remove, because remove reuses ec and would overwrite the
        // rename's message.
        const fax::FaxError error(fax::fileErrorCode(ec.value()), "Не удалось записать файл факса " + file.string()
                                                                       + ": " + ec.message());
        std::filesystem::remove(fresh, ec);
        throw error;
    }
}

} // namespace nimbra::faxpage
