// The wording tables of the phrase grid and the forecast heading (UTF-8; the
// preparation compares them with the grid's Windows-1251 bytes).
#pragma once

#include <string_view>

namespace nimbra::forecast::wording {

struct MonthName {
    std::string_view digits;   // characters 6-7 of a date cell
    std::string_view genitive; // in the heading: "на 14 декабря"
    std::string_view short_;   // in a slot label: "14 дек"
};
inline constexpr MonthName months[] = {
    {"01", "января", "янв"},   {"02", "февраля", "фев"}, {"03", "марта", "мар"},    {"04", "апреля", "апр"},
    {"05", "мая", "май"},      {"06", "июня", "июн"},    {"07", "июля", "июл"},     {"08", "августа", "авг"},
    {"09", "сентября", "сен"}, {"10", "октября", "окт"}, {"11", "ноября", "ноя"},   {"12", "декабря", "дек"},
};

// A marker found anywhere in a slot's date cell puts its word in front of the
// slot label, in this order. They stand for 03, 09, 15, 21 and 04, 10, 16, 22.
struct TimeMarker {
    std::string_view marker;
    std::string_view word;
};
inline constexpr TimeMarker timeMarkers[] = {
    {"3:", "ночь "},   {"4:", "ночь "},   {"9:", "утро "},    {"10:", "утро "},
    {"15:", "день "},  {"16:", "день "},  {"21:", "вечер "},  {"22:", "вечер "},
};

// Cloudiness texts (whole text after the cut at the first comma) and their
// phrases. A blank inside a phrase is where the fax page breaks it in two lines.
struct Wording {
    std::string_view text;
    std::string_view phrase;
};
inline constexpr Wording cloudiness[] = {
    {"Ясно", "ясно"},
    {"Слабая облачность", "мало- обл."},
    {"Малооблачно", "мало- обл."},
    {"Облачно", "обла чно"},
    {"Пасмурно", "пасм."},
};

inline constexpr std::string_view noPrecipitation = "без осадков";
inline constexpr std::string_view thunderstormMark = ".st";
inline constexpr std::string_view possibleThunderstorm = "возм. гроза";

// Column detection: a cell of each role contains one of these.
inline constexpr std::string_view cloudinessHints[] = {"сно", "блачно", "асмурно"};
inline constexpr std::string_view windHints[] = {"Север", "Юг", "ападн", "осточн"};

inline constexpr std::string_view headingStart = "Прогноз погоды в ";
inline constexpr std::string_view headingOn = " на ";
inline constexpr std::string_view windUnit = " м/с";

} // namespace nimbra::forecast::wording
