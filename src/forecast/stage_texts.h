// The forecast stages' own texts: log lines, stage labels and prompts, as the
// operator sees them (UTF-8 here; the log writes them in Windows-1251).
#pragma once

#include <string_view>

namespace nimbra::forecast::texts {

// Stage labels and their log lines.
inline constexpr std::string_view forecastParsing = "Парсинг прогноза";
inline constexpr std::string_view forecastParsed = "Парсинг прогноза закончен";
inline constexpr std::string_view currencyParsing = "Парсинг курса валют";
inline constexpr std::string_view currencyParsed = "Парсинг курса валют закончен";

// Failures of locating a table, shared by the forecast and the currency page.
inline constexpr std::string_view searchTextMissing = "Не могу найти строку для поиска в загруженном файле";
inline constexpr std::string_view tableStartMissing = "Не найден тег начала таблицы в загруженном файле";
inline constexpr std::string_view tableEndMissing = "Не найден тег конца таблицы в загруженном файле";

// Our own report of a table larger than the tokenizer's store.
inline constexpr std::string_view forecastStoreOverflow =
    "В таблицах прогноза больше 16 таблиц или 64 столбцов или строк: лишние ячейки не прочитаны";
inline constexpr std::string_view currencyStoreOverflow =
    "В таблицах курса валют больше 16 таблиц или 64 столбцов или строк: лишние ячейки не прочитаны";

// Reading a saved forecast instead of the page view's document.
inline constexpr std::string_view loadingSavedForecast = "Загрузка прогноза из ";

// Saving the source pages.
inline constexpr std::string_view weatherSuffix = " Weather.htm";
inline constexpr std::string_view currencySuffix = " Currency.htm";
inline constexpr std::string_view savingForecast = "Сохранение прогноза в ";
inline constexpr std::string_view savingCurrency = "Сохранение курса валют в ";
inline constexpr std::string_view emptyForecast =
    "Получен прогноз нулевой длины. Возможно- не полностью загружен. Файл не сохранён.";
inline constexpr std::string_view emptyCurrency =
    "Получен курс валют нулевой длины. Возможно- не полностью загружен. Файл не сохранён.";

// Page view events: the view's name, one of these, and the address.
inline constexpr std::string_view eventLoading = ": загрузка: ";
inline constexpr std::string_view eventNavigateComplete = ": NavigateComplete2: ";
inline constexpr std::string_view eventDocumentComplete = ": DocumentComplete: ";
// Our own addition: why a page could not be had (the view then shows an error page).
inline constexpr std::string_view eventLoadFailed = ": ошибка загрузки: ";

// Phrase grid captions set at start-up.
inline constexpr std::string_view phraseColumnCaptions[] = {"День", "Ночь", "След. день", "След. ночь"};
inline constexpr std::string_view phraseRowCaptions[] = {"Облачность", "Осадки",  "Температура",
                                                         "Ветер",      "Давление", "Влажность"};

} // namespace nimbra::forecast::texts
