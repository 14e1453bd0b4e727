/*
 * Two cleaners turn the raw text a tokenizer stored for a table cell into the plain text of a grid
 * cell. Both first turn line breaks into blanks, drop a final '<', remove the first comment and
 * remove the first occurrence of each listed tag, and both end with finish. In between, the
 * forecast cleaner cuts icon paths and alternative texts, while the currency cleaner removes every
 * non-breaking-space entity.
 */
#include "cell_cleaning.h"

#include "byte_text.h"

namespace nimbra::forecast {

namespace {

constexpr std::string_view trimmedAtEnds = " ,.";

void finish(std::string& text)
{
    // The characters of trimmedAtEnds are cut from both ends before double blanks are collapsed.
    trimBoth(text, trimmedAtEnds);
    collapseBlanks(text);
}

void dropFinalLessThan(std::string& text)
{
    // Only a single final '<' goes, and an empty text is left as it is.
    if (!text.empty() && text.back() == '<')
        text.pop_back();
}

} // namespace

std::string cleanForecastCell(std::string text)
{
    replaceAll(text, "<br>", " ");
    dropFinalLessThan(text);
    removeFirstComment(text);
    // Each tag is removed once, at its first occurrence, so a second "<span>" in the same cell
    // stays.
    for (const std::string_view tag : {"<span class=sml>", "<span>", "</span>", "<div>", "</div>", "&deg;"})
        removeFirst(text, tag);

    // An icon: keep only its file name (c3.png).
    if (const size_t png = text.find(".png"); png != std::string::npos) {
        // Keeps the text through ".png" and then drops everything through the last '/': for
        // src="/i/c3.png" only c3.png remains. This runs before the alt step and cuts whatever
        // followed the file name.
        text.resize(png + 4);
        if (const size_t slash = text.rfind('/'); slash != std::string::npos)
            text.erase(0, slash + 1);
    }
    // An image's alternative text.
    if (const size_t alt = text.find("alt=\""); alt != std::string::npos) {
        // Drops everything through alt=" (5 bytes) and keeps the text up to the next quote.
        // Without a closing quote, the rest of the text stays.
        text.erase(0, alt + 5);
        if (const size_t quote = text.find('"'); quote != std::string::npos)
            text.resize(quote);
    }
    finish(text);
    return text;
}

std::string cleanCurrencyCell(std::string text)
{
    replaceAll(text, "<br>", " ");
    dropFinalLessThan(text);
    removeFirstComment(text);
    for (const std::string_view tag : {"<span class=sml>", "<span>", "</span>", "<div>", "</div>", "<b>", "</b>"})
        removeFirst(text, tag);
    // Unlike the tags above, every "&nbsp;" goes, not just the first.
    removeAll(text, "&nbsp;");
    removeFirst(text, "&deg;");
    finish(text);
    return text;
}

} // namespace nimbra::forecast
