/*
 * Turns a loaded page into the Windows-1251 text the parsers read. The declared charset comes from
 * the Content-Type header or, failing that, from a meta tag within the page's first 1024 bytes. A
 * Windows-1251 name keeps the bytes unchanged. Anything else, including no declaration at all, is
 * read as UTF-8: a byte order mark is removed, the bytes are checked and then converted.
 */
#include "document_text.h"

#include "common/cp1251.h"

#include <algorithm>

namespace nimbra::forecast {

namespace {

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    // Only ASCII letters change; bytes above 127 stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value after "charset=" in `text` (lower-case ASCII), quotes removed.
std::string charsetValueAt(std::string_view text, size_t valueStart)
{
    size_t i = valueStart;
    // Leading blanks and quotes are skipped, so charset="utf-8" and charset= 'utf-8' both give
    // utf-8. The value ends at the first blank, quote, semicolon, '>', '/', tab or line break.
    while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\''))
        ++i;
    size_t end = i;
    while (end < text.size() && std::string_view(" \"';>/\t\r\n").find(text[end]) == std::string_view::npos)
        ++end;
    return std::string(text.substr(i, end - i));
}

constexpr std::string_view charsetKey = "charset=";
constexpr size_t metaPrescanBytes = 1024; // as much as browsers look at

} // namespace

std::string charsetOfContentType(std::string_view contentType)
{
    const std::string lower = lowerAscii(contentType);
    const size_t at = lower.find(charsetKey);
    return at == std::string::npos ? std::string() : charsetValueAt(lower, at + charsetKey.size());
}

std::string charsetOfMetaTag(std::string_view bytes)
{
    // Only meta tags within the first 1024 bytes count; a charset= outside a meta tag is ignored.
    const std::string head = lowerAscii(bytes.substr(0, metaPrescanBytes));
    for (size_t meta = head.find("<meta"); meta != std::string::npos; meta = head.find("<meta", meta + 5)) {
        const size_t close = head.find('>', meta);
        // A tag without '>' runs to the end of the scanned head.
        const std::string_view tag = std::string_view(head).substr(meta, close == std::string::npos ? std::string::npos
                                                                                                   : close - meta);
        const size_t at = tag.find(charsetKey);
        // The first meta tag that declares a charset wins.
        if (at != std::string_view::npos)
            return charsetValueAt(tag, at + charsetKey.size());
    }
    return {};
}

std::string declaredCharset(const PageDocument& document)
{
    std::string charset = charsetOfContentType(document.contentType);
    // A header without a charset parameter falls back to the meta tag.
    return charset.empty() ? charsetOfMetaTag(document.bytes) : charset;
}

bool isWindows1251Name(std::string_view charset)
{
    const std::string lower = lowerAscii(charset);
    return lower == "windows-1251" || lower == "cp1251" || lower == "x-cp1251" || lower == "win-1251";
}

std::string documentText(const PageDocument& document)
{
    if (isWindows1251Name(declaredCharset(document)))
        return document.bytes;
    std::string_view utf8 = document.bytes;
    if (utf8.starts_with("\xEF\xBB\xBF"))
        utf8.remove_prefix(3);
    // A single malformed sequence makes the whole text empty rather than partial.
    if (!isValidUtf8(utf8))
        return {};
    return utf8ToCp1251(utf8, '?');
}

} // namespace nimbra::forecast
