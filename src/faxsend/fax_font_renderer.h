// Text into coded fax lines with the built-in fax font (small or standard):
// the page header line and text cover pages.
#pragma once

#include "fax_engine.h"

#include "faxconv/fax_font.h"

namespace nimbra::fax {

class FaxFontRenderer final : public PageTextRenderer {
public:
    int prepare(int sizeSelector, bool fine, bool wide) override;
    int render(std::string_view text, std::vector<std::vector<std::uint8_t>>& lines) override;

private:
    const FaxFont* font_ = nullptr;
    FontType type_ = FontType::ffSmall;
    bool fine_ = false;
    int width_ = 1728;
};

} // namespace nimbra::fax
