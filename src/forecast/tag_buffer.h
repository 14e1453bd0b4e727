// The tokenizers' text buffer B.
//
// B grows one byte at a time at its end, loses bytes at its start or end, or is
// replaced whole. The tokenizers ask after every byte whether B holds one of a
// few fragments ("<tr", "/td>", ...). Asking naively costs the length of B each
// time, which makes long cells quadratic. Instead every fragment the buffer is
// asked about has a watch that remembers how far B has already been searched;
// the next question only looks at what may hold a new occurrence, so a whole
// page costs time linear in its size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace nimbra::forecast {

template <size_t Fragments>
class TagBuffer {
public:
    // `fragments[i]` is the text watched by slot i.
    explicit TagBuffer(const std::array<std::string_view, Fragments>& fragments) : fragments_(fragments)
    {
        for (const auto& f : fragments)
            endsFragment_[static_cast<unsigned char>(f.back())] = true;
    }

    std::string_view text() const { return std::string_view(data_).substr(begin_); }
    size_t size() const { return data_.size() - begin_; }
    bool empty() const { return size() == 0; }
    char front() const { return data_[begin_]; }
    char back() const { return data_.back(); }

    void append(char c) { data_ += c; }

    void clear()
    {
        data_.clear();
        begin_ = 0;
        resetWatches();
    }

    void assign(std::string_view text)
    {
        data_.assign(text);
        begin_ = 0;
        resetWatches();
        replaced_ = true;
    }

    // Called once per input byte, after `appended` went in and before the
    // fragment tests: true when none of them can hold. A test that found
    // nothing leaves B without an occurrence, and bytes that leave B cannot
    // create one, so a new occurrence must end with the byte just appended,
    // unless B was replaced whole since the last tests. Then the watches are
    // moved past the byte and the tests may be skipped.
    bool nothingNewAfter(char appended)
    {
        const bool quiet = !replaced_ && !endsFragment_[static_cast<unsigned char>(appended)];
        replaced_ = false;
        if (quiet)
            checkedEnd_.fill(data_.size());
        return quiet;
    }

    void dropFront(size_t n)
    {
        begin_ += std::min(n, size());
        // Keep the dead prefix from growing without bound (outside tables B is
        // a six-byte window sliding over the whole page).
        if (begin_ > 4096 && begin_ * 2 > data_.size()) {
            data_.erase(0, begin_);
            for (auto& w : checkedEnd_)
                w = w > begin_ ? w - begin_ : 0;
            begin_ = 0;
        }
    }

    void dropBack(size_t n)
    {
        const size_t keep = size() - std::min(n, size());
        data_.resize(begin_ + keep);
        // What was searched beyond the new end may be overwritten by new bytes.
        for (auto& w : checkedEnd_)
            if (w > data_.size())
                w = data_.size();
    }

    // True when the fragment of `slot` occurs in B at index `from` or later.
    bool contains(size_t slot, size_t from = 0)
    {
        const std::string_view fragment = fragments_[slot];
        const char last = fragment.back();
        // Occurrences ending before checkedEnd were looked at last time (and B
        // has not changed there since); only the bytes after it can end one.
        size_t end = std::max(checkedEnd_[slot], begin_ + from + fragment.size() - 1);
        for (; end < data_.size(); ++end) {
            if (data_[end] == last
                && std::memcmp(data_.data() + end + 1 - fragment.size(), fragment.data(), fragment.size()) == 0) {
                checkedEnd_[slot] = end; // asked again without a change, B still holds it
                return true;
            }
        }
        checkedEnd_[slot] = data_.size();
        return false;
    }

    bool equals(std::string_view t) const { return text() == t; }
    bool startsWith(std::string_view t) const { return text().starts_with(t); }
    bool endsWith(std::string_view t) const { return text().ends_with(t); }

private:
    void resetWatches() { checkedEnd_.fill(0); }

    std::array<std::string_view, Fragments> fragments_;
    std::array<bool, 256> endsFragment_{};        // bytes that end some fragment
    bool replaced_ = false;                       // assign() since the last tests
    std::array<size_t, Fragments> checkedEnd_{}; // per slot: occurrences ending before here were seen
    std::string data_;                           // B is data_[begin_, end)
    size_t begin_ = 0;
};

} // namespace nimbra::forecast
