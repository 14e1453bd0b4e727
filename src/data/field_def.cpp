#include "field_def.h"

#include "common/clock.h"
#include "common/day_numbers.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace nimbra::data {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Reads "(a)" or "(a,b)" after a type word; false on anything else.
bool readSizes(std::string_view rest, int& a, int& b, bool& hasB)
{
    rest = trimmed(rest);
    hasB = false;
    if (rest.size() < 3 || rest.front() != '(' || rest.back() != ')')
        return false;
    rest = rest.substr(1, rest.size() - 2);
    const auto comma = rest.find(',');
    auto number = [](std::string_view t, int& out) {
        t = trimmed(t);
        if (t.empty() || t.size() > 3)
            return false;
        out = 0;
        for (char c : t) {
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    if (comma == std::string_view::npos)
        return number(rest, a);
    hasB = true;
    return number(rest.substr(0, comma), a) && number(rest.substr(comma + 1), b);
}

} // namespace

std::optional<FieldDef> parseFieldType(std::string_view typeText)
{
    typeText = trimmed(typeText);
    size_t wordEnd = 0;
    while (wordEnd < typeText.size() && std::isalpha(static_cast<unsigned char>(typeText[wordEnd])))
        ++wordEnd;
    const std::string word = upperName(typeText.substr(0, wordEnd));
    const std::string_view rest = typeText.substr(wordEnd);
    int a = 0, b = 0;
    bool hasB = false;
    FieldDef f;
    if (word == "INT" || word == "INTEGER") {
        f.type = FieldType::Integer;
        f.width = 11;
        if (!trimmed(rest).empty() && (!readSizes(rest, a, b, hasB) || hasB || a < 1 || a > 20))
            return std::nullopt;
        if (a)
            f.width = a;
        return f;
    }
    if (!trimmed(rest).empty() && (word == "MONEY" || word == "BIT" || word == "LOGICAL" || word == "DATE"
                                   || word == "DATETIME"))
        return std::nullopt;
    if (word == "MONEY") {
        f.type = FieldType::Number;
        f.width = 20;
        f.decimals = 4;
        return f;
    }
    if (word == "BIT" || word == "LOGICAL") {
        f.type = FieldType::Logical;
        f.width = 1;
        return f;
    }
    if (word == "DATE" || word == "DATETIME") {
        f.type = FieldType::Date;
        f.width = 8;
        return f;
    }
    if (word == "STRING" || word == "CHAR") {
        if (!readSizes(rest, a, b, hasB) || hasB || a < 1 || a > 254)
            return std::nullopt;
        f.type = FieldType::Text;
        f.width = a;
        return f;
    }
    if (word == "NUMERIC") {
        if (!readSizes(rest, a, b, hasB) || a < 1 || a > 20 || (hasB && (b < 0 || b >= a)))
            return std::nullopt;
        f.type = hasB && b > 0 ? FieldType::Number : FieldType::Integer;
        f.width = a;
        f.decimals = hasB ? b : 0;
        return f;
    }
    return std::nullopt;
}

std::vector<FieldDef> parseColumnList(std::string_view columns)
{
    std::vector<FieldDef> fields;
    // Split at commas outside parentheses ("numeric(20,4)" stays whole).
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= columns.size(); ++i) {
        const char c = i < columns.size() ? columns[i] : ',';
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (c != ',' || depth > 0)
            continue;
        const std::string_view entry = trimmed(columns.substr(start, i - start));
        start = i + 1;
        size_t nameEnd = 0;
        while (nameEnd < entry.size() && !std::isspace(static_cast<unsigned char>(entry[nameEnd])))
            ++nameEnd;
        std::string name(entry.substr(0, nameEnd));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        auto field = parseFieldType(entry.substr(nameEnd));
        bool nameOk = !name.empty() && name.size() <= 10;
        for (char ch : name)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'))
                nameOk = false;
        if (!field || !nameOk)
            throw std::invalid_argument("bad column definition \"" + std::string(entry) + "\"");
        field->name = upperName(name);
        for (const auto& other : fields)
            if (other.name == field->name)
                throw std::invalid_argument("column " + field->name + " defined twice");
        fields.push_back(*field);
    }
    return fields;
}

std::string declaredType(const FieldDef& field)
{
    switch (field.type) {
    case FieldType::Text: return "CHAR(" + std::to_string(field.width) + ")";
    case FieldType::Integer: return "INTEGER(" + std::to_string(field.width) + ")";
    case FieldType::Number:
        return "NUMERIC(" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
    case FieldType::Logical: return "LOGICAL";
    case FieldType::Date: return "DATE";
    }
    return "CHAR(1)";
}

char dbaseTypeLetter(FieldType type)
{
    switch (type) {
    case FieldType::Text: return 'C';
    case FieldType::Integer:
    case FieldType::Number: return 'N';
    case FieldType::Logical: return 'L';
    case FieldType::Date: return 'D';
    }
    return 'C';
}

std::string displayText(const Value& value, const FieldDef& field)
{
    if (value.isNull())
        return {};
    switch (field.type) {
    case FieldType::Logical:
        return value.toInt() ? "True" : "False";
    case FieldType::Date: {
        if (!value.isInteger() && !value.isReal())
            return value.toText();
        const DateTime d = fromDayNumber(static_cast<int>(value.toInt()));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
        return buf;
    }
    default:
        return value.toText();
    }
}

} // namespace nimbra::data
