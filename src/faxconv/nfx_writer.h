// Writes an NFX fax file: create, then per page beginPage / writeLine... /
// endPage, then close. Every failure throws FaxError; a writer destroyed or
// discarded before close() removes its partial file.
#pragma once

#include "nfx_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbra::fax {

class NfxWriter {
public:
    NfxWriter() = default;
    ~NfxWriter();
    NfxWriter(const NfxWriter&) = delete;
    NfxWriter& operator=(const NfxWriter&) = delete;

    // Creates or truncates `path` and writes a provisional header (signature,
    // first page offset 64, page count 0). An empty path gives -2.
    void create(const std::string& path);
    // Starts a page; the converter's pages always carry length words (pfLengthWords).
    void beginPage(std::uint16_t flags);
    // Appends one line record: a length word `size` and the coded bytes.
    void writeLine(const std::uint8_t* data, std::size_t size);
    // Appends the end-of-page record and rewrites the page header with the
    // page's final data length.
    void endPage();
    // Stores the station identifier (UTF-8, cut to 20 Windows-1251 characters)
    // and the creation time, rewrites the file header and closes the file.
    void close(std::string_view stationId = {});
    // Closes and deletes the unfinished file (no-op when nothing is open).
    void discard() noexcept;

    bool isOpen() const { return fd_ >= 0; }
    int pageCount() const { return pageCount_; }

private:
    void append(const void* data, std::size_t size);
    void flush();
    void writeAt(std::uint64_t offset, const void* data, std::size_t size);

    int fd_ = -1;
    std::string path_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t flushedSize_ = 0;      // bytes already in the file
    std::uint64_t pageHeaderOffset_ = 0;
    std::uint64_t pageLength_ = 0;
    std::uint16_t pageFlags_ = 0;
    bool inPage_ = false;
    int pageCount_ = 0;
};

} // namespace nimbra::fax
