/*
 * Reads and writes money amounts held as ten-thousandths in an int64, plus whole numbers and short
 * dates. Parsing accepts a comma or a point as the decimal separator, and formatting always writes
 * a comma.
 */
#include "money.h"

#include <cmath>
#include <cstdio>

namespace nimbra::forecast {

namespace {

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 9e14 times 10000 is 9e18, below the int64 maximum of about 9.22e18. The check runs after each
// digit, so whole never exceeds 9e15+9 before it is rejected.
constexpr std::int64_t maxWhole = 900'000'000'000'000; // keeps every amount inside int64

} // namespace

// llround rounds halves away from zero, so 92.5 becomes 925000.
Money Money::fromDouble(double value)
{
    return {static_cast<std::int64_t>(std::llround(value * 10000.0))};
}

// At most four decimals are kept, and the fifth decides the rounding: "92,12345" gives 921234 plus
// 1, which is 921235. Rounding is applied to the magnitude before the sign, so it goes away from
// zero. ",5" and "5." are both accepted.
std::optional<Money> parseMoney(std::string_view text)
{
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        whole = whole * 10 + (text[i] - '0');
        if (whole > maxWhole)
            return std::nullopt;
    }
    const size_t wholeDigits = i;
    std::int64_t fraction = 0;
    size_t fractionDigits = 0;
    bool roundUp = false;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits) {
            if (fractionDigits < 4)
                fraction = fraction * 10 + (text[i] - '0');
            else if (fractionDigits == 4)
                roundUp = text[i] >= '5';
        }
    }
    // Any leftover byte, such as an inner blank or a second separator, rejects the text, as does a
    // sign with no digits.
    if (i != text.size() || wholeDigits + fractionDigits == 0)
        return std::nullopt;
    // Pads short fractions: "92.5" gives a fraction of 5, which becomes 5000, so the amount is
    // 925000.
    for (size_t d = fractionDigits; d < 4; ++d)
        fraction *= 10;
    std::int64_t amount = whole * 10000 + fraction + (roundUp ? 1 : 0);
    return Money{negative ? -amount : amount};
}

std::string moneyText(Money amount)
{
    const bool negative = amount.tenThousandths < 0;
    // Negating as unsigned also covers the int64 minimum, whose magnitude has no signed form.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(amount.tenThousandths)
                                             : static_cast<std::uint64_t>(amount.tenThousandths);
    // 925000 gives "92" and "5000", which trims to "92,5"; -500 gives "-0,05".
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%04u", static_cast<unsigned>(magnitude % 10000));
    std::string_view digits = fraction;
    while (!digits.empty() && digits.back() == '0')
        digits.remove_suffix(1);
    if (!digits.empty()) {
        text += ',';
        text += digits;
    }
    return text;
}

std::optional<int> parseWholeNumber(std::string_view text)
{
    text = trimBlanks(text);
    // Nine digits at most keeps the value under 1e9, inside int. No sign is accepted.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string shortDateText(int year, int month, int day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
    return text;
}

} // namespace nimbra::forecast
