// Plain versions of the two page tokenizers: every step on a std::string with
// find() and erase(), as slow as it looks. Tests and the fuzzer compare the
// linear-time tokenizers of the library with these on arbitrary input.
#pragma once

#include "forecast/table_store.h"

#include <string>
#include <string_view>

namespace nimbra::forecast::reference {

namespace detail {

// Drops leading spaces and tabs; when the buffer is all blanks, npos makes the erase cover the
// whole string, so it ends up empty. For example, " \t<tr" becomes "<tr".
inline void trimLeadingBlanks(std::string& b)
{
    const size_t n = b.find_first_not_of(" \t");
    b.erase(0, n == std::string::npos ? b.size() : n);
}

// True only when f starts at index 1 or later, so a match at position 0 is ignored. For example,
// "</td>" matches because "/td>" begins at index 1, while a buffer that is just "/td>" does not.
inline bool after1(const std::string& b, std::string_view f)
{
    return b.size() > 1 && b.find(f, 1) != std::string::npos;
}

// A cursor over the stretch that is shared by the main loop and readTag. Because readTag advances
// the same pos, the loop resumes right after the tag it skipped.
struct Input {
    std::string_view s;
    size_t pos = 0;
    // Consumes characters up to and including the first '>', or to the end of the input if there
    // is none, and returns them. For example, from ` class="x">A` it returns ` class="x">` and
    // leaves pos on 'A'.
    std::string readTag()
    {
        std::string t;
        while (pos < s.size()) {
            t += s[pos++];
            if (t.back() == '>')
                break;
        }
        return t;
    }
};

// Erases everything through "Local:" and its 6 characters. Without "Local:", it erases the first 6
// characters, and a shorter buffer becomes empty.
inline void keepTitle(std::string& b)
{
    const size_t local = b.find("Local:");
    b.erase(0, local == std::string::npos ? 6 : local + 6);
}

} // namespace detail

// Feeds the stretch into the buffer one character at a time and tests the buffer against the tag
// patterns after every character. Because of this, a closing tag is seen the moment its '>'
// arrives and sits at the buffer's end. table, row and col start at -1, so the first <table>, <tr>
// and <td> make them 0.
inline TableStore forecastTables(std::string_view stretch, std::string_view year)
{
    using namespace detail;
    TableStore store;
    std::string b;
    bool inside = false;
    int table = -1, row = -1, col = -1;
    Input in{stretch};
    // One character always stays unread, so an input of 0 or 1 characters gives an empty store.
    while (in.pos + 1 < stretch.size()) {
        b += in.s[in.pos++];
        trimLeadingBlanks(b);
        while (!b.empty() && b.back() == '\t')
            b.pop_back();
        // At a line end, the text is kept, minus its CRLF, only when it starts with year;
        // otherwise the line's leftovers are dropped.
        if (b.size() >= 2 && b.ends_with("\r\n")) {
            if (b.starts_with(year))
                b.erase(b.size() - 2);
            else
                b.clear();
        }
        // Outside a table the buffer is held to a 6-character window, just wide enough for
        // "<table" to match by equality.
        if (!inside && b.size() > 6)
            b.erase(0, 1);
        if (b == "<table") {
            ++table;
            row = col = -1;
            b.clear();
            inside = true;
            in.readTag();
        }
        // Unlike currencyTables, "<tr" matches anywhere in the buffer, not only as the whole
        // buffer.
        if (b.find("<tr") != std::string::npos) {
            store.raiseRow(table, ++row);
            col = -1;
            b.clear();
            in.readTag();
        }
        // The tag's rest replaces the buffer. Only a tag with title= keeps text, and col and row
        // are raised to at least 0 so that text can be stored before any <tr or <td.
        if (b.find("<img") != std::string::npos || b.find("<th") != std::string::npos) {
            b = in.readTag();
            if (b.find("title=") != std::string::npos) {
                keepTitle(b);
                col = std::max(col, 0);
                row = std::max(row, 0);
            } else {
                b.clear();
            }
        }
        if (b.find("<td") != std::string::npos) {
            store.raiseColumn(table, ++col);
            b.clear();
        }
        // The erase removes only "/th>", so the '<' before it stays: "abc</th>" is stored as
        // "abc<".
        if (b.find("/th>") != std::string::npos) {
            b.erase(b.size() - 4);
            if (inside && col >= 0 && row >= 0)
                store.store(table, col, row, b);
            b.clear();
        }
        if (after1(b, "/td>")) {
            b.erase(b.size() - 4);
            if (inside && col >= 0 && row >= 0)
                store.store(table, col, row, b);
            b.clear();
        }
        if (after1(b, "/tr>"))
            b.clear();
        // After </table> the 6-character window resumes, and the next "<table" opens the next
        // table index.
        if (after1(b, "/table>")) {
            inside = false;
            b.clear();
        }
    }
    return store;
}

// Differs from forecastTables in four ways: every line end clears the buffer, trailing tabs are
// kept, "<tr" and "<td" must be the whole buffer, and th and td ends are handled alike.
inline TableStore currencyTables(std::string_view stretch)
{
    using namespace detail;
    TableStore store;
    std::string b;
    bool inside = false;
    int table = -1, row = -1, col = -1;
    Input in{stretch};
    while (in.pos + 1 < stretch.size()) {
        b += in.s[in.pos++];
        trimLeadingBlanks(b);
        if (b.size() >= 2 && b.ends_with("\r\n"))
            b.clear();
        if (!inside && b.size() > 6)
            b.erase(0, 1);
        if (b == "<table") {
            ++table;
            row = col = -1;
            b.clear();
            in.readTag();
            inside = true;
        }
        if (b == "<tr") {
            store.raiseRow(table, ++row);
            col = -1;
            b.clear();
            in.readTag();
        }
        // A cell tag carrying title= starts the cell's text from its title. Otherwise the buffer
        // is cleared and the text collects until "/td>".
        if (b == "<td") {
            store.raiseColumn(table, ++col);
            b = in.readTag();
            if (b.find("title=") != std::string::npos)
                keepTitle(b);
            else
                b.clear();
        }
        if (after1(b, "/th>") || after1(b, "/td>")) {
            b.erase(b.size() - 4);
            if (inside && col >= 0 && row >= 0)
                store.store(table, col, row, b);
            b.clear();
        }
        if (after1(b, "/tr>"))
            b.clear();
        if (after1(b, "/table>")) {
            b.clear();
            inside = false;
        }
    }
    return store;
}

// True when two stores hold the same tables, sizes and texts. A text is only
// ever stored within its table's highest column and row (a cell opens its
// column, a row its row), so the texts beyond them need no comparing.
inline bool sameStore(const TableStore& a, const TableStore& b)
{
    // Stores must agree on overflow before their texts are compared.
    if (a.overflowed() != b.overflowed())
        return false;
    for (int t = 0; t < TableStore::kTables; ++t) {
        if (a.highestRow(t) != b.highestRow(t) || a.highestColumn(t) != b.highestColumn(t))
            return false;
        for (int c = 0; c <= a.highestColumn(t); ++c)
            for (int r = 0; r <= a.highestRow(t); ++r)
                if (a.text(t, c, r) != b.text(t, c, r))
                    return false;
    }
    return true;
}

} // namespace nimbra::forecast::reference
