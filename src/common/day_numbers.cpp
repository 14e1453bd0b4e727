#include "day_numbers.h"

#include "clock.h"

#include <chrono>

namespace nimbra {

namespace {
constexpr std::chrono::sys_days epoch = std::chrono::year{1899} / std::chrono::December / 30;
}

int dayNumber(int year, int month, int day)
{
    using namespace std::chrono;
    const sys_days d = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)}
                       / std::chrono::day{static_cast<unsigned>(day)};
    return static_cast<int>((d - epoch).count());
}

int dayNumber(const DateTime& at)
{
    return dayNumber(at.year, at.month, at.day);
}

DateTime fromDayNumber(int number)
{
    using namespace std::chrono;
    const year_month_day ymd{epoch + days{number}};
    return DateTime{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())), 0, 0, 0, 0};
}

} // namespace nimbra
