#include "value.h"

#include <charconv>
#include <cmath>

namespace nimbra::data {

namespace {

// Shortest decimal text that reads back as the same double.
std::string shortestText(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reads a number written with a decimal point or comma, whatever the locale.
double parseDouble(const std::string& s)
{
    std::string t = s;
    for (char& c : t)
        if (c == ',')
            c = '.';
    size_t start = t.find_first_not_of(' ');
    if (start == std::string::npos)
        return 0.0;
    if (t[start] == '+')
        ++start;
    double v = 0.0;
    const auto r = std::from_chars(t.data() + start, t.data() + t.size(), v);
    return r.ec == std::errc() ? v : 0.0;
}

const Value& nullValue()
{
    static const Value empty;
    return empty;
}

} // namespace

long long Value::toInt() const
{
    switch (v_.index()) {
    case 1: return std::get<long long>(v_);
    case 2: return static_cast<long long>(std::get<double>(v_));
    case 3: return static_cast<long long>(parseDouble(std::get<std::string>(v_)));
    default: return 0;
    }
}

double Value::toDouble() const
{
    switch (v_.index()) {
    case 1: return static_cast<double>(std::get<long long>(v_));
    case 2: return std::get<double>(v_);
    case 3: return parseDouble(std::get<std::string>(v_));
    default: return 0;
    }
}

std::string Value::toText() const
{
    switch (v_.index()) {
    case 1: return std::to_string(std::get<long long>(v_));
    case 2: return shortestText(std::get<double>(v_));
    case 3: return std::get<std::string>(v_);
    default: return {};
    }
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string upperName(std::string_view name)
{
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

const Value& recordValue(const Record& record, std::string_view column)
{
    for (const auto& [name, value] : record)
        if (sameName(name, column))
            return value;
    return nullValue();
}

void setRecordValue(Record& record, std::string_view column, Value value)
{
    for (auto& [name, v] : record)
        if (sameName(name, column)) {
            v = std::move(value);
            return;
        }
    record.emplace_back(std::string(column), std::move(value));
}

} // namespace nimbra::data
