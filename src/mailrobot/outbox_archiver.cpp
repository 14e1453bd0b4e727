#include "outbox_archiver.h"

#include "common/ascii_case.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbra::mailrobot {

namespace fs = std::filesystem;

namespace {

// libarchive converts entry names through the thread's locale; UTF-8 names
// need a UTF-8 locale, whatever the process was started with.
class Utf8LocaleScope {
public:
    Utf8LocaleScope()
    {
        utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8_)
            previous_ = uselocale(utf8_);
    }
    ~Utf8LocaleScope()
    {
        if (utf8_) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

class ZipWriter {
public:
    explicit ZipWriter(const fs::path& target) : target_(target), a_(archive_write_new(), archive_write_free)
    {
        if (!a_)
            throw ArchiveError("архив не создаётся: нет памяти");
        check(archive_write_set_format_zip(a_.get()));
        check(archive_write_zip_set_compression_deflate(a_.get()));
        check(archive_write_set_format_option(a_.get(), "zip", "compression-level", "9"));
        check(archive_write_open_filename(a_.get(), target.c_str()));
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds one file under its bare name, with its size and modification time.
    void add(const fs::path& file)
    {
        const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
            throw ArchiveError(file.filename().string() + ": " + std::strerror(errno));

        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, file.filename().c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, st.st_size);
        archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        const int header = archive_write_header(a_.get(), entry);
        archive_entry_free(entry);
        check(header);

        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ArchiveError(file.filename().string() + ": " + std::strerror(errno));
            if (n == 0)
                break;
            if (archive_write_data(a_.get(), buffer, size_t(n)) != n)
                check(ARCHIVE_FATAL);
        }
        check(archive_write_finish_entry(a_.get()));
    }

    // Writes the central directory and closes the file.
    void finish()
    {
        check(archive_write_close(a_.get()));
    }

private:
    void check(int status) const
    {
        if (status < ARCHIVE_WARN) {
            const char* text = archive_error_string(a_.get());
            throw ArchiveError(target_.filename().string() + ": " + (text ? text : "ошибка записи архива"));
        }
    }

    fs::path target_;
    std::unique_ptr<archive, int (*)(archive*)> a_;
};

// The first free name: "NAME.zip", else "NAME (2).zip", "NAME (3).zip", ...
fs::path freeName(const fs::path& folder, const std::string& name)
{
    fs::path candidate = folder / name;
    std::error_code ec;
    const fs::path stem = fs::path(name).stem();
    const fs::path extension = fs::path(name).extension();
    for (int n = 2; fs::exists(candidate, ec); ++n)
        candidate = folder / (stem.string() + " (" + std::to_string(n) + ")" + extension.string());
    return candidate;
}

void syncFile(const fs::path& file)
{
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw ArchiveError(file.filename().string() + ": " + std::strerror(errno));
}

} // namespace

bool isArchiveName(const std::string& name)
{
    const std::string upper = asciiUpper(name);
    return upper.ends_with(".ZIP") || upper.ends_with(".RAR");
}

std::vector<fs::path> folderFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw ArchiveError(folder.string() + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    if (ec)
        throw ArchiveError(folder.string() + ": " + ec.message());
    // Listed by name, so that the operators see the same order every time.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return files;
}

ArchiveResult archiveOutbox(const fs::path& folder, const std::string& archiveName)
{
    std::vector<fs::path> toPack;
    for (const fs::path& file : folderFiles(folder))
        if (!isArchiveName(file.filename().string()))
            toPack.push_back(file);
    ArchiveResult result;
    if (toPack.empty())
        return result;

    // An archive of the same minute is never overwritten: it holds files
    // that are no longer in the folder.
    const fs::path target = freeName(folder, archiveName);
    const Utf8LocaleScope locale;
    try {
        ZipWriter zip(target);
        for (const fs::path& file : toPack)
            zip.add(file);
        zip.finish();
        syncFile(target);
    } catch (...) {
        std::error_code ec;
        fs::remove(target, ec);
        throw;
    }

    result.archive = target;
    for (const fs::path& file : toPack) {
        result.packed.push_back(file.filename().string());
        std::error_code ec;
        if (!fs::remove(file, ec) || ec)
            result.notRemoved.push_back(file.filename().string());
    }
    return result;
}

} // namespace nimbra::mailrobot
