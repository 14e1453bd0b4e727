#include "nfx_format.h"

#include <algorithm>
#include <cstring>

namespace nimbra::fax {

namespace {

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16; }

} // namespace

void encodeFileHeader(const NfxFileHeader& h, std::uint8_t out[kNfxFileHeaderSize])
{
    std::memset(out, 0, kNfxFileHeaderSize);
    std::memcpy(out, kNfxSignature, sizeof kNfxSignature);
    put32(out + 6, h.created);
    const std::size_t idLength = std::min(h.stationId.size(), kNfxStationIdLength);
    out[10] = static_cast<std::uint8_t>(idLength);
    std::memset(out + 11, ' ', kNfxStationIdLength);
    std::memcpy(out + 11, h.stationId.data(), idLength);
    put16(out + 32, h.pageCount);
    put32(out + 34, h.firstPageOffset);
}

NfxFileHeader decodeFileHeader(const std::uint8_t in[kNfxFileHeaderSize])
{
    NfxFileHeader h;
    h.created = get32(in + 6);
    const std::size_t idLength = std::min<std::size_t>(in[10], kNfxStationIdLength);
    h.stationId.assign(reinterpret_cast<const char*>(in + 11), idLength);
    h.pageCount = get16(in + 32);
    h.firstPageOffset = get32(in + 34);
    return h;
}

void encodePageHeader(const NfxPageHeader& h, std::uint8_t out[kNfxPageHeaderSize])
{
    std::memset(out, 0, kNfxPageHeaderSize);
    put32(out, h.dataLength);
    put16(out + 4, h.flags);
}

NfxPageHeader decodePageHeader(const std::uint8_t in[kNfxPageHeaderSize])
{
    return {get32(in), get16(in + 4)};
}

std::uint32_t packDosTime(const DateTime& t)
{
    const auto year = static_cast<std::uint32_t>(std::clamp(t.year, 1980, 2107) - 1980);
    const std::uint32_t date = year << 9 | static_cast<std::uint32_t>(t.month) << 5 | static_cast<std::uint32_t>(t.day);
    const std::uint32_t time = static_cast<std::uint32_t>(t.hour) << 11 | static_cast<std::uint32_t>(t.minute) << 5
        | static_cast<std::uint32_t>(t.second / 2);
    return date << 16 | time;
}

DateTime unpackDosTime(std::uint32_t packed)
{
    DateTime t;
    const std::uint32_t date = packed >> 16;
    t.year = 1980 + static_cast<int>(date >> 9);
    t.month = static_cast<int>(date >> 5 & 0x0F);
    t.day = static_cast<int>(date & 0x1F);
    t.hour = static_cast<int>(packed >> 11 & 0x1F);
    t.minute = static_cast<int>(packed >> 5 & 0x3F);
    t.second = static_cast<int>(packed & 0x1F) * 2;
    return t;
}

} // namespace nimbra::fax
