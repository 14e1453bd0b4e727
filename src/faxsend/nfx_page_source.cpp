#include "nfx_page_source.h"

#include "common/fax_codes.h"

#include <cerrno>
#include <cstring>

namespace nimbra::fax {

namespace {

constexpr std::size_t kFileHeader = 64;
constexpr std::size_t kPageHeader = 16;
constexpr unsigned char kSignature[6] = {'N', 'F', 'X', '1', '0', 0x1A};

std::uint32_t word16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t word32(const unsigned char* p) { return word16(p) | (word16(p + 2) << 16); }

int errorOf(std::FILE* file)
{
    return std::ferror(file) && errno ? -errno : ecReadBeyondEOF;
}

} // namespace

NfxPageSource::~NfxPageSource()
{
    close();
}

void NfxPageSource::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    pageCount_ = 0;
}

int NfxPageSource::open(const std::string& path)
{
    close();
    if (path.empty())
        return ecFileNotFound;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return errno == ENOENT ? ecFileNotFound : -errno;
    unsigned char header[kFileHeader];
    if (std::fread(header, 1, sizeof header, file_) != sizeof header
        || std::memcmp(header, kSignature, sizeof kSignature) != 0) {
        close();
        return ecFaxBadFormat;
    }
    pageCount_ = static_cast<int>(word16(header + 32));
    firstPage_ = word32(header + 34);
    if (firstPage_ < kFileHeader)
        firstPage_ = kFileHeader;
    return ecOK;
}

int NfxPageSource::locatePage(int number, NfxPageHeader& header)
{
    if (!file_ || number < 1)
        return ecReadBeyondEOF;
    long offset = static_cast<long>(firstPage_);
    for (int page = 1;; ++page) {
        if (std::fseek(file_, offset, SEEK_SET) != 0)
            return -errno;
        unsigned char raw[kPageHeader];
        if (std::fread(raw, 1, sizeof raw, file_) != sizeof raw)
            return errorOf(file_);
        header.dataLength = word32(raw);
        header.flags = static_cast<std::uint16_t>(word16(raw + 4));
        if (page == number)
            return ecOK;
        offset += static_cast<long>(kPageHeader + header.dataLength);
    }
}

int NfxPageSource::read(std::uint8_t* into, std::size_t size)
{
    if (!file_)
        return ecReadBeyondEOF;
    if (std::fread(into, 1, size, file_) != size)
        return errorOf(file_);
    return ecOK;
}

int NfxPageSource::skip(std::size_t size)
{
    if (!file_)
        return ecReadBeyondEOF;
    return std::fseek(file_, static_cast<long>(size), SEEK_CUR) == 0 ? ecOK : -errno;
}

} // namespace nimbra::fax
