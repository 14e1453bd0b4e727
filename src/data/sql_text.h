// Small helpers for writing names into SQL text.
#pragma once

#include <string>
#include <string_view>

namespace nimbra::data {

// "name" with inner quotes doubled: a table or column name as an SQL identifier.
inline std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    return out + "\"";
}

// 'text' with inner apostrophes doubled: a literal of the system's own text.
inline std::string quoteLiteral(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out + "'";
}

// The name with Latin letters in lower case (SQLite compares names so).
inline std::string lowerName(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

} // namespace nimbra::data
