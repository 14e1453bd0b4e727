#include "byte_text.h"

#include "common/cp1251.h"

#include <algorithm>
#include <climits>

namespace nimbra::forecast {

std::string cp(std::string_view utf8)
{
    return utf8ToCp1251(utf8);
}

bool removeFirst(std::string& text, std::string_view fragment)
{
    const size_t at = text.find(fragment);
    if (at == std::string::npos)
        return false;
    text.erase(at, fragment.size());
    return true;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty() || text.find(from) == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out.append(to);
    }
    out.append(text, start);
    text.swap(out);
}

void removeAll(std::string& text, std::string_view fragment)
{
    replaceAll(text, fragment, {});
}

void trimBoth(std::string& text, std::string_view set)
{
    const size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(set);
    text = text.substr(first, last - first + 1);
}

void collapseBlanks(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    text.swap(out);
}

void removeFirstComment(std::string& text)
{
    const size_t open = text.find("<!--");
    if (open == std::string::npos)
        return;
    const size_t close = text.find("-->", open + 4);
    text.erase(open, close == std::string::npos ? std::string::npos : close + 3 - open);
}

bool readDigits(std::string_view text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

size_t firstDigitRunLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] < '0' || text[i] > '9'))
        ++i;
    size_t n = 0;
    while (i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '9')
        ++n;
    return n;
}

int leadingNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    return static_cast<int>(value);
}

} // namespace nimbra::forecast
