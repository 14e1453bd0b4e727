// The outbox archive, read back with libarchive's reader.
#include "mailrobot_test_support.h"
#include "mailrobot/outbox_archiver.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <map>

using namespace nimbra::mailrobot;
using namespace mailtest;

namespace {

struct Entry {
    std::string bytes;
    bool deflated = false;
};

// Name -> content of every entry of a ZIP file.
std::map<std::string, Entry> readZip(const std::filesystem::path& file)
{
    std::map<std::string, Entry> entries;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_filename(a, file.c_str(), 16384), ARCHIVE_OK) << archive_error_string(a);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        Entry e;
        char buffer[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            e.bytes.append(buffer, size_t(n));
        e.deflated = std::string(archive_format_name(a)).find("deflation") != std::string::npos;
        entries[archive_entry_pathname(entry)] = e;
    }
    archive_read_free(a);
    return entries;
}

} // namespace

TEST(OutboxArchiver, PacksEveryFileButEarlierArchivesAndRemovesWhatItPacked)
{
    ProgramFolder folder;
    const auto out = folder.outbox();
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "14.12.2026 9:05:07 Строка журнала номер " + std::to_string(i) + "\r\n";
    writeBytes(out / "14-12-2026 09-00 NMLogPrev.txt", big);
    writeBytes(out / "14-12-2026 09-00 UserListAfter.dbf", std::string("\x03\x7A\x0C\x0E\xFF\x00", 6));
    writeBytes(out / "empty.txt", "");
    writeBytes(out / "13-12-2026 08-00 Attach.zip", "an earlier archive");
    writeBytes(out / "old Attach.RAR", "an archive of an older version");
    std::filesystem::create_directory(out / "sub");
    writeBytes(out / "sub" / "inner.txt", "not packed");

    const ArchiveResult result = archiveOutbox(out, "14-12-2026 09-01 Attach.zip");
    EXPECT_EQ(result.archive, out / "14-12-2026 09-01 Attach.zip");
    EXPECT_EQ(result.packed, (std::vector<std::string>{"14-12-2026 09-00 NMLogPrev.txt",
                                                        "14-12-2026 09-00 UserListAfter.dbf", "empty.txt"}));
    EXPECT_TRUE(result.notRemoved.empty());
    EXPECT_EQ(fileNames(out), (std::vector<std::string>{"13-12-2026 08-00 Attach.zip", "14-12-2026 09-01 Attach.zip",
                                                         "old Attach.RAR", "sub"}));

    const auto entries = readZip(result.archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("14-12-2026 09-00 NMLogPrev.txt").bytes, big);
    EXPECT_EQ(entries.at("14-12-2026 09-00 UserListAfter.dbf").bytes, std::string("\x03\x7A\x0C\x0E\xFF\x00", 6));
    EXPECT_EQ(entries.at("empty.txt").bytes, "");
    // Deflated hard: the repetitive log shrinks to a small part of its size.
    EXPECT_LT(std::filesystem::file_size(result.archive), big.size() / 8);
}

TEST(OutboxArchiver, NothingToPackMakesNoArchive)
{
    ProgramFolder folder;
    writeBytes(folder.outbox() / "earlier.zip", "zip");
    const ArchiveResult result = archiveOutbox(folder.outbox(), "a.zip");
    EXPECT_TRUE(result.archive.empty());
    EXPECT_TRUE(result.packed.empty());
    EXPECT_EQ(fileNames(folder.outbox()), std::vector<std::string>{"earlier.zip"});
}

TEST(OutboxArchiver, AnArchiveOfTheSameMinuteIsNotOverwritten)
{
    ProgramFolder folder;
    writeBytes(folder.outbox() / "x Attach.zip", "holds files no longer in the folder");
    writeBytes(folder.outbox() / "report.txt", "report");
    const ArchiveResult result = archiveOutbox(folder.outbox(), "x Attach.zip");
    EXPECT_EQ(result.archive.filename(), "x Attach (2).zip");
    EXPECT_EQ(readBytes(folder.outbox() / "x Attach.zip"), "holds files no longer in the folder");
    EXPECT_EQ(readZip(result.archive).at("report.txt").bytes, "report");
}

TEST(OutboxArchiver, AFailedArchiveLeavesTheFilesAndNoPartialArchive)
{
    ProgramFolder folder;
    writeBytes(folder.outbox() / "a.txt", "a");
    // A file whose reading fails even for root: the process's memory at address 0.
    std::filesystem::create_symlink("/proc/self/mem", folder.outbox() / "b.txt");
    EXPECT_THROW(archiveOutbox(folder.outbox(), "x.zip"), ArchiveError);
    EXPECT_EQ(fileNames(folder.outbox()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(OutboxArchiver, AMissingFolderIsAnError)
{
    EXPECT_THROW(archiveOutbox("/nonexistent/nimbra/outbox", "x.zip"), ArchiveError);
}
