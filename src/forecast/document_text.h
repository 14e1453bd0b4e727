// The text of a loaded page as the parsers read it: Windows-1251 bytes.
//
// Pages arrive in UTF-8: the text is the UTF-8 decoded strictly and written in
// Windows-1251, a character without a Windows-1251 form becoming '?'; any
// malformed sequence makes the whole text empty. A page whose HTTP header or
// meta tag declares windows-1251 is taken as it is.
#pragma once

#include <string>
#include <string_view>

namespace nimbra::forecast {

// A page's bytes as they arrived, with the Content-Type header when known.
struct PageDocument {
    std::string bytes;
    std::string contentType;
};

// The charset parameter of a Content-Type value, lower-case; empty without one.
std::string charsetOfContentType(std::string_view contentType);
// The charset a meta tag within the first 1024 bytes declares, lower-case.
std::string charsetOfMetaTag(std::string_view bytes);
// The header's charset, else the meta tag's.
std::string declaredCharset(const PageDocument& document);
bool isWindows1251Name(std::string_view charset);

std::string documentText(const PageDocument& document);

} // namespace nimbra::forecast
