#include "housekeeping.h"

#include "common/day_numbers.h"
#include "common/log_sink.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace nimbra::day {

namespace {

// A field of digits read as a whole number; nothing when it is not one.
std::optional<int> wholeNumber(std::string_view field)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

bool isValidDate(int year, int month, int day)
{
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    const DateTime back = fromDayNumber(dayNumber(year, month, day));
    return back.year == year && back.month == month && back.day == day;
}

} // namespace

bool StampIsOld(std::string_view name, int days, const DateTime& now)
{
    if (name.size() < 10)
        return false;
    const auto day = wholeNumber(name.substr(0, 2));
    const auto month = wholeNumber(name.substr(3, 2));
    const auto year = wholeNumber(name.substr(6, 4));
    if (!day || !month || !year || !isValidDate(*year, *month, *day))
        return false;
    // age = now - that midnight, in days with fraction; old when age >= days + 1.
    const long long ageMs =
        (static_cast<long long>(dayNumber(now) - dayNumber(*year, *month, *day)) * 86400LL
         + now.hour * 3600LL + now.minute * 60LL + now.second) * 1000LL + now.millisecond;
    return ageMs >= (static_cast<long long>(days) + 1) * 86400LL * 1000LL;
}

bool StampIsOld(std::string_view name, int days)
{
    return StampIsOld(name, days, nimbra::now());
}

void DeleteOldMaterial(const std::filesystem::path& folder, int days, LogSink& log)
{
    namespace fs = std::filesystem;
    if (folder.empty() || days <= 0)
        return;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return; // a folder that does not exist yields no entries
    const DateTime at = nimbra::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (!StampIsOld(name, days, at))
            continue;
        log.writeLog("Удаление материала, старше " + std::to_string(days) + " дней: \"" + it->path().string() + "\"");
        // Read-only files go as well: give the owner write access first.
        std::error_code ignored;
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        std::error_code removeError;
        if (!fs::remove(it->path(), removeError) && removeError)
            log.writeLog("Не удалось удалить " + it->path().string() + ": " + removeError.message());
    }
}

} // namespace nimbra::day
