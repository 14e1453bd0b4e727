#include "table_editing.h"

#include "common/day_numbers.h"
#include "common/phone_number.h"

namespace nimbra::data {

namespace {

bool isEmpty(const Value& v)
{
    return v.isNull() || (v.isText() && v.text().empty());
}

void setIfEmpty(Record& row, std::string_view column, Value value)
{
    if (isEmpty(recordValue(row, column)))
        setRecordValue(row, column, std::move(value));
}

// A LIKE pattern that matches `text` anywhere, its own % and _ taken literally.
std::string containsPattern(const std::string& text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern + "%";
}

} // namespace

void applyNewSubscriberDefaults(Record& row, const DateTime& now)
{
    setIfEmpty(row, "USERNAME", "=" + std::to_string(now.day));
    setIfEmpty(row, "FREETO", dayNumber(now) + 15);
    setIfEmpty(row, "HIDETEL", false);
    setIfEmpty(row, "WORKDAYS", "12345");
    setIfEmpty(row, "ACTIVE", true);
    setIfEmpty(row, "VALUTA", true);
}

void applyNewTownDefaults(Record& row, const std::string& forecastUrl)
{
    setIfEmpty(row, "URL", forecastUrl);
    setIfEmpty(row, "DEFAULT", false);
}

void assignSubscriberNumber(Database& db, Record& row)
{
    if (!isEmpty(recordValue(row, "UIN")))
        return;
    const Value highest = db.queryValue("select max(UIN) as NewUIN from UserList");
    setRecordValue(row, "UIN", highest.isNull() ? 1LL : highest.toInt() + 1);
}

void useSubscriberRules(TableView& subscribers)
{
    subscribers.setNewRowDefaults([](Record& row) { applyNewSubscriberDefaults(row); });
    subscribers.setBeforeStore(assignSubscriberNumber);
}

std::optional<std::string> subscriberCellProblem(std::string_view column, std::string_view text)
{
    if (!sameName(column, "PHONE") || text.empty() || isDiallablePhone(text))
        return std::nullopt;
    return "Номер телефона \"" + std::string(text) + "\" не принят: в номере допустимы только "
           + kDiallableCharacters + ". Модем набирает номер как он есть, другие знаки он принял бы за команды.";
}

std::optional<std::string> toggledLogicalText(const Value& value, const FieldDef& field)
{
    const std::string text = upperName(displayText(value, field));
    if (text == "TRUE")
        return "False";
    if (text == "FALSE")
        return "True";
    return std::nullopt;
}

bool ToggleLogicalCell(TableView& subscribers, std::string_view column)
{
    if (subscribers.rowCount() == 0 || subscribers.position() < 0)
        return false;
    const int field = subscribers.fieldIndex(column);
    if (field < 0)
        return false;
    const auto flipped = toggledLogicalText(subscribers.at(subscribers.position(), field), subscribers.fields()[size_t(field)]);
    if (!flipped)
        return false;
    subscribers.update(subscribers.position(), {{subscribers.fields()[size_t(field)].name, *flipped}});
    return true;
}

void SearchSubscribers(TableView& subscribers, const std::string& text)
{
    subscribers.close();
    if (text.empty())
        subscribers.setFilter({});
    else
        subscribers.setFilter("(Phone like ? escape '\\') or (UserName like ? escape '\\')",
                              {containsPattern(text), containsPattern(text)});
    subscribers.setOrderBy("Phone");
    subscribers.open();
}

void SearchCallLog(TableView& callLog, const std::string& text)
{
    callLog.close();
    if (text.empty())
        callLog.setFilter({});
    else
        callLog.setFilter("Phone like ? escape '\\'", {containsPattern(text)});
    callLog.setOrderBy("CallDate,CallTime");
    callLog.open();
    callLog.first();
}

void RefreshTowns(TableView& towns)
{
    towns.close();
    towns.setFilter({});
    towns.setOrderBy("Townname");
    towns.open();
}

} // namespace nimbra::data
