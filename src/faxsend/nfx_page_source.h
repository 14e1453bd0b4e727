// Reads an NFX fax file page by page for sending: the file header's page
// count, the page headers found by walking from the first page, and the
// page's bytes as line records or as one stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace nimbra::fax {

enum NfxPageFlag : std::uint16_t {
    nfxFine = 1,
    nfxWide = 2,
    nfxLineLengths = 4,
};

struct NfxPageHeader {
    std::uint32_t dataLength = 0;
    std::uint16_t flags = 0;
};

class NfxPageSource {
public:
    NfxPageSource() = default;
    ~NfxPageSource();
    NfxPageSource(const NfxPageSource&) = delete;
    NfxPageSource& operator=(const NfxPageSource&) = delete;

    // 0; -2 for an empty name or a missing file; -8001 when the signature is
    // not "NFX10" 0x1A; another negated system error.
    int open(const std::string& path);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    int pageCount() const { return pageCount_; }

    // Positions at the data of page `number` (from 1) and reads its header;
    // -100 when the file ends before it.
    int locatePage(int number, NfxPageHeader& header);

    // Reads exactly `size` bytes of the current page; -100 when the file ends
    // first, a negated system error otherwise.
    int read(std::uint8_t* into, std::size_t size);
    // Skips `size` bytes.
    int skip(std::size_t size);

private:
    std::FILE* file_ = nullptr;
    int pageCount_ = 0;
    std::uint32_t firstPage_ = 64;
};

} // namespace nimbra::fax
