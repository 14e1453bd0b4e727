#include "nfx_reader.h"

#include "common/fax_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nimbra::fax {

// Random-access bytes: a file read with pread(), or a buffer in memory.
// read() returns the number of bytes read, 0 at the end.
class NfxReader::Source {
public:
    virtual ~Source() = default;
    virtual std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) = 0;
};

namespace {

class FileSource final : public NfxReader::Source {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }

    std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) override
    {
        for (;;) {
            const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw fileError(errno);
        }
    }

private:
    int fd_;
};

class MemorySource final : public NfxReader::Source {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) override
    {
        if (offset >= bytes_.size())
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
        std::memcpy(data, bytes_.data() + offset, n);
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

NfxReader::NfxReader() = default;
NfxReader::~NfxReader() = default;
NfxReader::NfxReader(NfxReader&&) noexcept = default;
NfxReader& NfxReader::operator=(NfxReader&&) noexcept = default;

void NfxReader::open(const std::string& path)
{
    close();
    if (path.empty())
        throw FaxError(ecFileNotFound);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(errno);
    source_ = std::make_unique<FileSource>(fd);
    readHeader();
}

void NfxReader::openMemory(std::vector<std::uint8_t> bytes)
{
    close();
    source_ = std::make_unique<MemorySource>(std::move(bytes));
    readHeader();
}

void NfxReader::close()
{
    source_.reset();
    header_ = {};
    page_ = {};
    pageOffset_ = position_ = remaining_ = 0;
}

bool NfxReader::isOpen() const
{
    return source_ != nullptr;
}

void NfxReader::readHeader()
{
    std::uint8_t bytes[kNfxFileHeaderSize];
    try {
        readExactly(0, bytes, sizeof bytes);
    } catch (...) {
        close();
        throw;
    }
    if (std::memcmp(bytes, kNfxSignature, sizeof kNfxSignature) != 0) {
        close();
        throw FaxError(ecFaxBadFormat);
    }
    header_ = decodeFileHeader(bytes);
}

void NfxReader::readExactly(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    if (!source_)
        throw FaxError(ecFaxBadFormat);
    while (size > 0) {
        const std::size_t n = source_->read(offset, data, size);
        if (n == 0)
            throw FaxError(ecFaxBadFormat);
        offset += n;
        data += n;
        size -= n;
    }
}

NfxPageHeader NfxReader::locatePage(int page)
{
    if (!source_ || page < 1 || page > pageCount())
        throw FaxError(ecFaxBadFormat);
    std::uint64_t offset = header_.firstPageOffset;
    std::uint8_t bytes[kNfxPageHeaderSize];
    for (int p = 1; p < page; ++p) {
        readExactly(offset, bytes, sizeof bytes);
        offset += kNfxPageHeaderSize + decodePageHeader(bytes).dataLength;
    }
    readExactly(offset, bytes, sizeof bytes);
    page_ = decodePageHeader(bytes);
    pageOffset_ = offset;
    position_ = offset + kNfxPageHeaderSize;
    remaining_ = page_.dataLength;
    return page_;
}

bool NfxReader::readRecord(std::vector<std::uint8_t>& record)
{
    record.clear();
    if (remaining_ == 0)
        return false;
    std::uint64_t length = std::min<std::uint64_t>(remaining_, kNfxMaxRecord);
    if (page_.hasLengthWords()) {
        if (remaining_ < 2) {
            remaining_ = 0;      // a stray byte after the last record
            return false;
        }
        std::uint8_t word[2];
        readExactly(position_, word, 2);
        position_ += 2;
        remaining_ -= 2;
        length = std::min<std::uint64_t>(static_cast<std::uint64_t>(word[0] | word[1] << 8), remaining_);
    }
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, kNfxMaxRecord));
    record.resize(kept);
    readExactly(position_, record.data(), kept);
    position_ += length;
    remaining_ -= length;
    return true;
}

} // namespace nimbra::fax
