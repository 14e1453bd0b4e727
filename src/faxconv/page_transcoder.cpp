#include "page_transcoder.h"

#include <array>

namespace nimbra::fax {

namespace {

// Four fill bits and an EOL: ends the line before it.
constexpr std::array<std::uint8_t, 2> kEol{0x00, 0x80};

} // namespace

PageTranscoder::PageTranscoder(FaxCoding coding, int width, bool fine, LineSink sink)
    : coder_(coding, width, fine), sink_(std::move(sink)),
      page_([this](const std::uint8_t* raw, int w) { coded(raw, w); }),
      single_([this](const std::uint8_t* raw, int w) { coded(raw, w); })
{
}

void PageTranscoder::coded(const std::uint8_t* raw, int width)
{
    if (width == coder_.width())
        sink_(coder_.codeLine(raw));
}

void PageTranscoder::blankLine()
{
    sink_(coder_.codeBlankLine());
}

void PageTranscoder::mhLine(std::span<const std::uint8_t> line)
{
    single_.reset();
    single_.feed(kEol.data(), kEol.size());
    single_.feed(line.data(), line.size());
    single_.feed(kEol.data(), kEol.size());
}

void PageTranscoder::pageData(std::span<const std::uint8_t> bytes)
{
    page_.feed(bytes.data(), bytes.size());
}

void PageTranscoder::endPage()
{
    page_.feed(kEol.data(), kEol.size());
    page_.reset();
    sink_(coder_.endPage());
}

} // namespace nimbra::fax
