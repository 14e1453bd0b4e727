// Money amounts as the currency log keeps them: fixed point with four decimal
// places. Texts follow the Russian conventions of the target systems: a decimal
// comma and no thousands separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::forecast {

struct Money {
    std::int64_t tenThousandths = 0;

    static Money fromDouble(double value);
    double toDouble() const { return static_cast<double>(tenThousandths) / 10000.0; }
    friend Money operator-(Money a, Money b) { return {a.tenThousandths - b.tenThousandths}; }
    friend auto operator<=>(Money, Money) = default;
};

// Reads "92,5000", "92.5" or "-3" (a decimal comma or point, blanks around the
// number allowed, none inside it). Decimals past the fourth are rounded half
// away from zero. Nothing for a text that is not a number.
std::optional<Money> parseMoney(std::string_view text);

// The shortest form: no trailing zeros, at most four decimals, decimal comma,
// a minus sign for negative amounts ("92,5", "-0,05", "100").
std::string moneyText(Money amount);

// A whole number ("1", "100"), blanks around it allowed.
std::optional<int> parseWholeNumber(std::string_view text);

// A date in the short date format of the target systems: 14.12.2026.
std::string shortDateText(int year, int month, int day);

} // namespace nimbra::forecast
