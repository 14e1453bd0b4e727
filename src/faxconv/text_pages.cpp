#include "text_pages.h"

#include <algorithm>

namespace nimbra::fax {

namespace {

constexpr std::size_t kMaxLineChars = 255;

class PageBuilder {
public:
    explicit PageBuilder(const TextLayout& layout) : layout_(layout) {}

    void addLine(std::string line)
    {
        if (layout_.charsPerLine >= 0 && line.size() > static_cast<std::size_t>(layout_.charsPerLine))
            line.resize(static_cast<std::size_t>(layout_.charsPerLine));
        if (pages_.empty() || (layout_.linesPerPage > 0 && pages_.back().size() >= static_cast<std::size_t>(layout_.linesPerPage)))
            pages_.emplace_back();
        pages_.back().push_back(std::move(line));
    }

    void endPage()
    {
        if (!pages_.empty() && !pages_.back().empty())
            pages_.emplace_back();
    }

    std::vector<std::vector<std::string>> finish()
    {
        if (!pages_.empty() && pages_.back().empty())
            pages_.pop_back();
        if (pages_.empty())
            pages_.push_back({std::string()});
        return std::move(pages_);
    }

private:
    const TextLayout& layout_;
    std::vector<std::vector<std::string>> pages_;
};

} // namespace

int charsPerLine(int lineWidth, int leftMargin, int glyphWidth)
{
    if (glyphWidth <= 0)
        return 0;
    return std::max(0, lineWidth / glyphWidth - std::max(0, leftMargin) / glyphWidth);
}

std::vector<std::vector<std::string>> layoutTextPages(std::string_view text, const TextLayout& layout)
{
    const std::size_t tab = static_cast<std::size_t>(std::max(1, layout.tabStop));
    PageBuilder pages(layout);
    std::string line;
    bool open = false;     // characters seen since the last line end
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            pages.addLine(std::move(line));
            line.clear();
            open = false;
        } else if (c == '\r') {
            open = true;
        } else if (c == '\f') {
            if (!line.empty())
                pages.addLine(std::move(line));
            line.clear();
            pages.endPage();
            open = false;
        } else if (c == '\t') {
            const std::size_t next = std::min(kMaxLineChars, (line.size() / tab + 1) * tab);
            line.resize(std::max(line.size(), next), ' ');
            open = true;
        } else {
            if (line.size() < kMaxLineChars)
                line += c;
            open = true;
        }
    }
    if (open || !line.empty())
        pages.addLine(std::move(line));
    return pages.finish();
}

} // namespace nimbra::fax
