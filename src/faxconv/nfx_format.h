// The NFX fax file: a 64-byte file header, then per page a 16-byte page header
// and the page's coded lines, each behind a 2-byte length word. Numbers are
// little-endian; coded bits fill each byte from its least significant bit.
#pragma once

#include "common/clock.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbra::fax {

inline constexpr char kNfxSignature[6] = {'N', 'F', 'X', '1', '0', 0x1A};
inline constexpr std::size_t kNfxFileHeaderSize = 64;
inline constexpr std::size_t kNfxPageHeaderSize = 16;
inline constexpr std::size_t kNfxStationIdLength = 20;
// Longest line record a reader takes; longer records are cut to this.
inline constexpr std::size_t kNfxMaxRecord = 4096;

// Page flag bits.
enum PageFlag : std::uint16_t {
    pfFine = 1,         // about 7.7 lines per mm (clear: standard, 3.85)
    pfWide = 2,         // 2048 pixels per line (clear: 1728)
    pfLengthWords = 4,  // every line record starts with a length word
};

inline constexpr int kStandardWidth = 1728;
inline constexpr int kWideWidth = 2048;

// The record written for an all-white 1728-pixel line: EOL with fill, white
// make-up 1728, white terminating 0, fill.
inline constexpr std::uint8_t kBlankLine1728[6] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
// The last record of every page: EOL with fill, six more EOLs, eight 0 bits.
inline constexpr std::uint8_t kEndOfPageRecord[12] = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                                      0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

struct NfxFileHeader {
    std::uint32_t created = 0;        // packed DOS date (high word) and time (low word)
    std::string stationId;            // Windows-1251 bytes, at most 20
    std::uint16_t pageCount = 0;
    std::uint32_t firstPageOffset = kNfxFileHeaderSize;
};

struct NfxPageHeader {
    std::uint32_t dataLength = 0;     // bytes of line records after the header
    std::uint16_t flags = 0;          // PageFlag bits

    bool fine() const { return flags & pfFine; }
    bool wide() const { return flags & pfWide; }
    bool hasLengthWords() const { return flags & pfLengthWords; }
    int width() const { return wide() ? kWideWidth : kStandardWidth; }
};

// The 64 header bytes for `h` (signature, blank-padded identifier cut to 20).
void encodeFileHeader(const NfxFileHeader& h, std::uint8_t out[kNfxFileHeaderSize]);
// Fields of a header whose signature has been checked by the caller.
NfxFileHeader decodeFileHeader(const std::uint8_t in[kNfxFileHeaderSize]);
void encodePageHeader(const NfxPageHeader& h, std::uint8_t out[kNfxPageHeaderSize]);
NfxPageHeader decodePageHeader(const std::uint8_t in[kNfxPageHeaderSize]);

// Local date and time in the packed DOS form (years outside 1980..2107 are
// clamped; seconds are kept in 2-second steps).
std::uint32_t packDosTime(const DateTime& t);
DateTime unpackDosTime(std::uint32_t packed);

} // namespace nimbra::fax
