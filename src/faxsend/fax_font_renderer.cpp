#include "fax_font_renderer.h"

#include "faxconv/mh_encoder.h"
#include "faxconv/nfx_format.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"

namespace nimbra::fax {

int FaxFontRenderer::prepare(int sizeSelector, bool fine, bool wide)
{
    if (sizeSelector != kSmallFont && sizeSelector != kLargeFont)
        return ecBadArgument;
    try {
        font_ = &FaxFont::builtIn();
    } catch (const FaxError& e) {
        font_ = nullptr;
        return e.code();
    }
    type_ = sizeSelector == kSmallFont ? FontType::ffSmall : FontType::ffStandard;
    fine_ = fine;
    width_ = wide ? kWideWidth : kStandardWidth;
    return ecOK;
}

int FaxFontRenderer::render(std::string_view text, std::vector<std::vector<std::uint8_t>>& lines)
{
    lines.clear();
    if (!font_)
        return ecFontFileNotFound;
    MhLineCoder coder(width_);
    for (const auto& row : font_->renderLine(text, type_, fine_, width_)) {
        const auto coded = coder.codeLine(row.data());
        lines.emplace_back(coded.begin(), coded.end());
    }
    return ecOK;
}

} // namespace nimbra::fax
