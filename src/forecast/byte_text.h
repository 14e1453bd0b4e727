// Small operations on byte strings (Windows-1251 text) that the page parsers and
// the forecast preparation share. Every comparison is byte by byte and
// case-sensitive.
#pragma once

#include <string>
#include <string_view>

namespace nimbra::forecast {

// A Windows-1251 copy of a UTF-8 literal, for comparing with page bytes.
std::string cp(std::string_view utf8);

inline bool contains(std::string_view text, std::string_view fragment)
{
    return text.find(fragment) != std::string_view::npos;
}

// Removes the first occurrence of `fragment`; true when there was one.
bool removeFirst(std::string& text, std::string_view fragment);
// Replaces every occurrence of `from` (not overlapping, left to right).
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// Removes every occurrence of `fragment`.
void removeAll(std::string& text, std::string_view fragment);
// Removes the characters of `set` from both ends.
void trimBoth(std::string& text, std::string_view set);
// Turns every run of blanks into one blank.
void collapseBlanks(std::string& text);
// Removes the first "<!--" and everything up to and including the "-->" after
// it; an unterminated comment runs to the end of the text.
void removeFirstComment(std::string& text);

// The whole number made of the digits at `at`, `count` characters long; nothing
// when one of them is not a digit or the text is too short.
bool readDigits(std::string_view text, size_t at, size_t count, int& value);

// Length of the first run of digits (after skipping everything before the
// first digit); 0 when the text has no digit.
size_t firstDigitRunLength(std::string_view text);

// The whole number at the start of the text after leading blanks: the digits up
// to the first other character; 0 when the text does not begin with a digit.
// Values too large for an int stop growing at its limit.
int leadingNumber(std::string_view text);

} // namespace nimbra::forecast
