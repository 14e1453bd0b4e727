// A fixed-size ring of bytes with a read and a write position and a full flag
// (equal positions mean empty unless the flag is set). Used for the dispatch
// buffer and the output buffer; allocates once, never per byte. Not locked:
// its owner guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace nimbra::fax {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity) : bytes_(capacity) {}

    std::size_t capacity() const { return bytes_.size(); }
    std::size_t size() const
    {
        if (full_)
            return bytes_.size();
        return write_ >= read_ ? write_ - read_ : bytes_.size() - read_ + write_;
    }
    std::size_t room() const { return capacity() - size(); }
    bool empty() const { return size() == 0; }

    // Appends all of `data` or nothing; false when it does not fit.
    bool push(std::span<const std::uint8_t> data)
    {
        if (data.size() > room())
            return false;
        std::size_t done = 0;
        while (done < data.size()) {
            const std::size_t chunk = std::min(data.size() - done, bytes_.size() - write_);
            std::memcpy(bytes_.data() + write_, data.data() + done, chunk);
            write_ = (write_ + chunk) % bytes_.size();
            done += chunk;
        }
        if (!data.empty() && write_ == read_)
            full_ = true;
        return true;
    }

    // The byte `offset` places after the read position (offset < size()).
    std::uint8_t peek(std::size_t offset) const { return bytes_[(read_ + offset) % bytes_.size()]; }

    // The unread bytes as at most two contiguous pieces, oldest first.
    std::span<const std::uint8_t> firstPiece() const
    {
        const std::size_t n = std::min(size(), bytes_.size() - read_);
        return {bytes_.data() + read_, n};
    }

    // The free space at the write position as one contiguous piece (may be
    // shorter than room() when it wraps); commit() what was filled.
    std::span<std::uint8_t> freePiece()
    {
        const std::size_t n = std::min(room(), bytes_.size() - write_);
        return {bytes_.data() + write_, n};
    }
    void commit(std::size_t n)
    {
        if (n == 0)
            return;
        write_ = (write_ + n) % bytes_.size();
        full_ = write_ == read_;
    }

    // Drops `n` bytes from the read side (n <= size()).
    void consume(std::size_t n)
    {
        if (n == 0)
            return;
        read_ = (read_ + n) % bytes_.size();
        full_ = false;
    }

    void clear()
    {
        read_ = write_ = 0;
        full_ = false;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    bool full_ = false;
};

} // namespace nimbra::fax
