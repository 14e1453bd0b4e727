// Reads an NFX fax file: the file header, page location by walking the page
// headers, and a page's line records one by one. Every failure throws FaxError:
// -2 for an empty name, the system's file codes, -8001 "File is not an NFX
// file" for a wrong signature, a missing page or a file that ends too early.
#pragma once

#include "nfx_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::fax {

class NfxReader {
public:
    NfxReader();
    ~NfxReader();
    NfxReader(NfxReader&&) noexcept;
    NfxReader& operator=(NfxReader&&) noexcept;

    // Opens a file and checks its signature.
    void open(const std::string& path);
    // Reads the same format from bytes in memory (tests, fuzzing).
    void openMemory(std::vector<std::uint8_t> bytes);
    void close();
    bool isOpen() const;

    const NfxFileHeader& header() const { return header_; }
    // The page count word of the header (0 for a file still being written).
    int pageCount() const { return header_.pageCount; }

    // Finds page `page` (1-based) and makes it the page readRecord() reads.
    NfxPageHeader locatePage(int page);
    // File offset of the located page's header.
    std::uint64_t pageOffset() const { return pageOffset_; }

    // The next line record of the located page into `record` (without its
    // length word; cut to 4096 bytes). For a page without length words the
    // records are the page's bytes in pieces of up to 4096. False at the end
    // of the page data.
    bool readRecord(std::vector<std::uint8_t>& record);

    class Source;   // where the bytes come from (file or memory)

private:
    void readExactly(std::uint64_t offset, std::uint8_t* data, std::size_t size);
    void readHeader();

    std::unique_ptr<Source> source_;
    NfxFileHeader header_;
    NfxPageHeader page_;
    std::uint64_t pageOffset_ = 0;
    std::uint64_t position_ = 0;     // next byte of the located page
    std::uint64_t remaining_ = 0;    // page data bytes not yet read
};

} // namespace nimbra::fax
