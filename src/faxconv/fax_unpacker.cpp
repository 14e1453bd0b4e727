#include "fax_unpacker.h"

#include "mh_decoder.h"

#include "common/fax_error.h"

#include <algorithm>
#include <cstring>

namespace nimbra::fax {

int unpackPage(NfxReader& reader, int page, const UnpackOptions& options,
               const std::function<void(const std::uint8_t* line, int width)>& line)
{
    const NfxPageHeader header = reader.locatePage(page);
    const int copies = options.doubleHeight && !header.fine() ? 2 : 1;
    MhDecoder decoder([&](const std::uint8_t* data, int width) {
        for (int i = 0; i < copies; ++i)
            line(data, width);
    });
    std::vector<std::uint8_t> record;
    while (reader.readRecord(record))
        if (!decoder.feed(record.data(), record.size()))
            break;
    return decoder.badCodes();
}

UnpackedPage unpackPage(NfxReader& reader, int page, const UnpackOptions& options)
{
    UnpackedPage result;
    const NfxPageHeader header = reader.locatePage(page);
    result.width = header.width();
    result.fine = header.fine();
    const auto rowBytes = static_cast<std::size_t>(result.bytesPerRow());
    result.badCodes = unpackPage(reader, page, options, [&](const std::uint8_t* data, int width) {
        if (result.rows >= options.maxRows)
            throw FaxError(ecOutOfMemory);
        result.bits.resize(result.bits.size() + rowBytes);
        std::memcpy(result.bits.data() + result.bits.size() - rowBytes, data,
                    std::min(rowBytes, static_cast<std::size_t>(width / 8)));
        ++result.rows;
    });
    return result;
}

} // namespace nimbra::fax
