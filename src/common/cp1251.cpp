#include "cp1251.h"

#include <iconv.h>

#include <array>
#include <unordered_map>
#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace nimbra {

namespace {

// The 128 upper code points of Windows-1251, read once from iconv so that the
// conversions themselves are plain table lookups.
struct Tables {
    std::array<char32_t, 128> upper{};          // byte 0x80 + i -> code point (0 = unassigned)
    std::unordered_map<char32_t, char> reverse; // code point -> byte, for the upper half

    Tables()
    {
        iconv_t cd = iconv_open("UTF-32LE", "CP1251");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv does not know CP1251");
        for (int i = 0; i < 128; ++i) {
            char in = static_cast<char>(0x80 + i);
            unsigned char out[4] = {};
            char* inp = &in;
            size_t inLeft = 1;
            char* outp = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof out;
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 0)
                upper[i] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (upper[i])
                reverse.emplace(upper[i], static_cast<char>(0x80 + i));
        }
        iconv_close(cd);
    }

    char toCp1251(char32_t cp, char replacement) const
    {
        if (cp < 0x80)
            return static_cast<char>(cp);
        const auto it = reverse.find(cp);
        return it == reverse.end() ? replacement : it->second;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at text[i]; returns its length, or 0 when the
// sequence there is malformed.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string cp1251ToUtf8(std::string_view cp1251)
{
    const Tables& t = tables();
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char ch : cp1251) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else
            appendUtf8(out, t.upper[c - 0x80] ? t.upper[c - 0x80] : U'\uFFFD');
    }
    return out;
}

std::string utf8ToCp1251(std::string_view utf8, char replacement)
{
    const Tables& t = tables();
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            out += replacement;
            ++i;
            continue;
        }
        out += t.toCp1251(cp, replacement);
        i += len;
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        const size_t len = decodeUtf8(text, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

} // namespace nimbra
