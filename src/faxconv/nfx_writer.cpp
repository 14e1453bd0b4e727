#include "nfx_writer.h"

#include "common/cp1251.h"
#include "common/fax_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbra::fax {

NfxWriter::~NfxWriter()
{
    discard();
}

void NfxWriter::create(const std::string& path)
{
    if (path.empty())
        throw FaxError(ecFileNotFound);
    discard();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw fileError(errno);
    fd_ = fd;
    path_ = path;
    buffered_ = 0;
    flushedSize_ = 0;
    pageCount_ = 0;
    inPage_ = false;

    std::uint8_t header[kNfxFileHeaderSize] = {};
    std::memcpy(header, kNfxSignature, sizeof kNfxSignature);
    header[34] = static_cast<std::uint8_t>(kNfxFileHeaderSize);
    append(header, sizeof header);
}

void NfxWriter::beginPage(std::uint16_t flags)
{
    if (!isOpen() || inPage_)
        throw FaxError(ecBadArgument);
    pageHeaderOffset_ = flushedSize_ + buffered_;
    pageLength_ = 0;
    pageFlags_ = flags;
    inPage_ = true;
    std::uint8_t header[kNfxPageHeaderSize];
    encodePageHeader({0, flags}, header);
    append(header, sizeof header);
}

void NfxWriter::writeLine(const std::uint8_t* data, std::size_t size)
{
    if (!inPage_ || size > 0xFFFF || pageLength_ + size + 2 > 0xFFFFFFFFu)
        throw FaxError(ecBadArgument);
    const std::uint8_t word[2] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
    append(word, 2);
    append(data, size);
    pageLength_ += size + 2;
}

void NfxWriter::endPage()
{
    if (pageCount_ >= 0xFFFF)
        throw FaxError(ecBadArgument);
    writeLine(kEndOfPageRecord, sizeof kEndOfPageRecord);
    ++pageCount_;
    inPage_ = false;
    std::uint8_t header[kNfxPageHeaderSize];
    encodePageHeader({static_cast<std::uint32_t>(pageLength_), pageFlags_}, header);
    flush();
    writeAt(pageHeaderOffset_, header, sizeof header);
}

void NfxWriter::close(std::string_view stationId)
{
    if (!isOpen() || inPage_)
        throw FaxError(ecBadArgument);
    NfxFileHeader h;
    h.stationId = utf8ToCp1251(stationId);
    h.created = packDosTime(now());
    h.pageCount = static_cast<std::uint16_t>(pageCount_);
    std::uint8_t header[kNfxFileHeaderSize];
    encodeFileHeader(h, header);
    flush();
    writeAt(0, header, sizeof header);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path_.c_str());
        throw fileError(err);
    }
}

void NfxWriter::discard() noexcept
{
    if (!isOpen())
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

void NfxWriter::append(const void* data, std::size_t size)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const std::size_t n = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, n);
        buffered_ += n;
        p += n;
        size -= n;
        if (buffered_ == buffer_.size())
            flush();
    }
}

void NfxWriter::flush()
{
    if (buffered_ == 0)
        return;
    writeAt(flushedSize_, buffer_.data(), buffered_);
    flushedSize_ += buffered_;
    buffered_ = 0;
}

void NfxWriter::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fileError(n < 0 ? errno : ENOSPC);
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

} // namespace nimbra::fax
