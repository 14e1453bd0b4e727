#include "page_tokenizers.h"

#include "tag_buffer.h"

#include <algorithm>

namespace nimbra::forecast {

namespace {

// The stretch as an input the tokenizers read byte by byte. The main loop
// takes every byte but the last; a tag skip may read up to the very end.
class StretchInput {
public:
    explicit StretchInput(std::string_view s) : s_(s) {}
    bool moreForLoop() const { return pos_ + 1 < s_.size(); }
    char next() { return s_[pos_++]; }
    // Reads up to and including the next '>' (or to the end) and discards it.
    void skipTag()
    {
        const size_t close = s_.find('>', pos_);
        pos_ = close == std::string_view::npos ? s_.size() : close + 1;
    }
    // Reads up to and including the next '>' (or to the end) and returns it.
    std::string_view readTag()
    {
        const size_t from = pos_;
        skipTag();
        return s_.substr(from, pos_ - from);
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

template <size_t N>
void trimFront(TagBuffer<N>& b)
{
    const std::string_view t = b.text();
    size_t n = 0;
    while (n < t.size() && (t[n] == ' ' || t[n] == '\t'))
        ++n;
    b.dropFront(n);
}

// B ends with CR LF only right after a line feed was appended: every step
// leaves B without a trailing CR LF. Testing the new byte first also spares a
// two-byte read over the byte just written.
template <size_t N>
bool endsWithLineBreak(const TagBuffer<N>& b, char appended)
{
    return appended == '\n' && b.size() >= 2 && b.endsWith("\r\n");
}

// A tag with a title attribute leaves its attribute text in B, from just after
// "Local:" (the header's date stamp) or, without one, from its seventh byte.
template <size_t N>
void keepTitleText(TagBuffer<N>& b)
{
    const size_t local = b.text().find("Local:");
    b.dropFront(local == std::string_view::npos ? 6 : local + 6);
}

struct Cursor {
    bool inside = false;
    int table = -1;
    int row = -1;
    int column = -1;
};

// A cell ends: B less its closing tag becomes the cell's text when the cursor
// is inside a table on a cell; B empties either way.
template <size_t N>
void storeCell(TagBuffer<N>& b, const Cursor& at, TableStore& store)
{
    b.dropBack(4);
    if (at.inside && at.column >= 0 && at.row >= 0)
        store.store(at.table, at.column, at.row, b.text());
    b.clear();
}

} // namespace

TableStore tokenizeForecastTables(std::string_view stretch, std::string_view year)
{
    enum Slot { Tr, Img, Th, Td, CloseTh, CloseTd, CloseTr, CloseTable, Slots };
    TagBuffer<Slots> b({"<tr", "<img", "<th", "<td", "/th>", "/td>", "/tr>", "/table>"});
    TableStore store;
    Cursor at;
    StretchInput in(stretch);

    while (in.moreForLoop()) {
        const char c = in.next();
        b.append(c);
        trimFront(b);
        if (c == '\t') // no other step leaves a tab at the end
            while (!b.empty() && b.back() == '\t')
                b.dropBack(1);
        if (endsWithLineBreak(b, c)) {
            if (b.startsWith(year))
                b.dropBack(2);
            else
                b.clear();
        }
        if (!at.inside && b.size() > 6)
            b.dropFront(1);
        if (b.equals("<table")) {
            ++at.table;
            at.row = at.column = -1;
            b.clear();
            at.inside = true;
            in.skipTag();
        }
        if (b.nothingNewAfter(c))
            continue;
        if (b.contains(Tr)) {
            store.raiseRow(at.table, ++at.row);
            at.column = -1;
            b.clear();
            in.skipTag();
        }
        if (b.contains(Img) || b.contains(Th)) {
            b.assign(in.readTag());
            if (b.text().find("title=") != std::string_view::npos) {
                keepTitleText(b);
                at.column = std::max(at.column, 0);
                at.row = std::max(at.row, 0);
            } else {
                b.clear();
            }
        }
        if (b.contains(Td)) {
            store.raiseColumn(at.table, ++at.column);
            b.clear();
        }
        if (b.contains(CloseTh))
            storeCell(b, at, store);
        if (b.contains(CloseTd, 1))
            storeCell(b, at, store);
        if (b.contains(CloseTr, 1))
            b.clear();
        if (b.contains(CloseTable, 1)) {
            at.inside = false;
            b.clear();
        }
    }
    return store;
}

TableStore tokenizeCurrencyTables(std::string_view stretch)
{
    enum Slot { CloseTh, CloseTd, CloseTr, CloseTable, Slots };
    TagBuffer<Slots> b({"/th>", "/td>", "/tr>", "/table>"});
    TableStore store;
    Cursor at;
    StretchInput in(stretch);

    while (in.moreForLoop()) {
        const char c = in.next();
        b.append(c);
        trimFront(b);
        if (endsWithLineBreak(b, c))
            b.clear();
        if (!at.inside && b.size() > 6)
            b.dropFront(1);
        if (b.equals("<table")) {
            ++at.table;
            at.row = at.column = -1;
            b.clear();
            in.skipTag();
            at.inside = true;
        }
        if (b.equals("<tr")) {
            store.raiseRow(at.table, ++at.row);
            at.column = -1;
            b.clear();
            in.skipTag();
        }
        if (b.equals("<td")) {
            store.raiseColumn(at.table, ++at.column);
            b.assign(in.readTag());
            if (b.text().find("title=") != std::string_view::npos)
                keepTitleText(b);
            else
                b.clear();
        }
        if (b.nothingNewAfter(c))
            continue;
        if (b.contains(CloseTh, 1) || b.contains(CloseTd, 1))
            storeCell(b, at, store);
        if (b.contains(CloseTr, 1))
            b.clear();
        if (b.contains(CloseTable, 1)) {
            b.clear();
            at.inside = false;
        }
    }
    return store;
}

} // namespace nimbra::forecast
