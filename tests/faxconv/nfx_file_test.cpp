// The NFX file writer and reader: layout, header fields, page location, records
// and the failures a caller sees.
#include "faxconv/mh_encoder.h"
#include "faxconv/nfx_reader.h"
#include "faxconv/nfx_writer.h"
#include "test_support.h"

#include "common/fax_error.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

using namespace nimbra::fax;
using faxtest::Bytes;

namespace {

const nimbra::DateTime kNoon{2026, 12, 14, 16, 40, 31};

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int faxCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FaxError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

TEST(NfxFile, AllWhitePageHasTheDocumentedLayout)
{
    nimbra::FixedClock clock(kNoon);
    nimbra::ScopedClock use(clock);
    faxtest::TempDir dir;
    const std::string path = dir.file("Fax.$$$");
    MhLineCoder coder(kStandardWidth);
    NfxWriter writer;
    writer.create(path);
    writer.beginPage(pfLengthWords);
    const int lines = 700;    // more than one 4096-byte buffer
    for (int i = 0; i < lines; ++i) {
        const auto blank = coder.codeBlankLine();
        writer.writeLine(blank.data(), blank.size());
    }
    writer.endPage();
    writer.close();

    const Bytes file = faxtest::readFile(path);
    const std::uint32_t pageLength = lines * (6 + 2) + 12 + 2;
    ASSERT_EQ(file.size(), 64 + 16 + pageLength);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{'N', 'F', 'X', '1', '0', 0x1A}));
    EXPECT_EQ(le32(file, 6), 0x5D8E850Fu);     // 14.12.2026 16:40:30 in DOS form
    EXPECT_EQ(file[10], 0);
    EXPECT_EQ(Bytes(file.begin() + 11, file.begin() + 31), Bytes(20, ' '));
    EXPECT_EQ(file[31], 0);
    EXPECT_EQ(file[32] | file[33] << 8, 1);
    EXPECT_EQ(le32(file, 34), 64u);
    EXPECT_EQ(Bytes(file.begin() + 38, file.begin() + 64), Bytes(26, 0));
    EXPECT_EQ(le32(file, 64), pageLength);
    EXPECT_EQ(file[68] | file[69] << 8, pfLengthWords);
    EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 80), Bytes(10, 0));
    const Bytes record{6, 0, 0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(Bytes(file.begin() + 80 + 8 * i, file.begin() + 88 + 8 * i), record) << i;
    EXPECT_EQ(Bytes(file.end() - 14, file.end()),
              (Bytes{12, 0, 0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}));

    NfxReader reader;
    reader.open(path);
    EXPECT_EQ(reader.pageCount(), 1);
    const auto created = unpackDosTime(reader.header().created);
    EXPECT_EQ(created, (nimbra::DateTime{2026, 12, 14, 16, 40, 30}));
}

TEST(NfxFile, StationIdentifierIsPaddedAndCut)
{
    struct Case { std::string id; int length; std::string field; } cases[] = {
        {"", 0, std::string(20, ' ')},
        {"Dunmerrow", 9, "Dunmerrow           "},
        {"1234567890123456789012345", 20, "12345678901234567890"},
        {"Погода", 6, "\xCF\xEE\xE3\xEE\xE4\xE0              "},
    };
    faxtest::TempDir dir;
    for (const auto& c : cases) {
        NfxWriter writer;
        writer.create(dir.file("id.nfx"));
        writer.close(c.id);
        const Bytes file = faxtest::readFile(dir.file("id.nfx"));
        ASSERT_EQ(file.size(), 64u);
        EXPECT_EQ(file[10], c.length) << c.id;
        EXPECT_EQ(std::string(file.begin() + 11, file.begin() + 31), c.field) << c.id;
        NfxReader reader;
        reader.open(dir.file("id.nfx"));
        EXPECT_EQ(reader.header().stationId, c.field.substr(0, static_cast<std::size_t>(c.length)));
        EXPECT_EQ(reader.pageCount(), 0);
    }
}

TEST(NfxFile, PagesAreLocatedByWalkingHeadersAndRecordsReadBack)
{
    faxtest::TempDir dir;
    const std::string path = dir.file("two.nfx");
    const std::vector<Bytes> page1{{1, 2, 3}, Bytes(300, 0x11), {}};
    const std::vector<Bytes> page2{Bytes(4000, 0x22), {9}};
    NfxWriter writer;
    writer.create(path);
    writer.beginPage(pfLengthWords | pfFine);
    for (const auto& r : page1)
        writer.writeLine(r.data(), r.size());
    writer.endPage();

    // Until close the header still says 0 pages, so a reader sees none.
    NfxReader early;
    early.open(path);
    EXPECT_EQ(early.pageCount(), 0);
    EXPECT_EQ(faxCode([&] { early.locatePage(1); }), ecFaxBadFormat);

    writer.beginPage(pfLengthWords | pfWide);
    for (const auto& r : page2)
        writer.writeLine(r.data(), r.size());
    writer.endPage();
    writer.close("x");

    NfxReader reader;
    reader.open(path);
    ASSERT_EQ(reader.pageCount(), 2);
    const std::uint32_t length1 = 3 + 2 + 300 + 2 + 0 + 2 + 14;
    for (int page : {2, 1, 2}) {
        const NfxPageHeader header = reader.locatePage(page);
        const auto& expected = page == 1 ? page1 : page2;
        EXPECT_EQ(reader.pageOffset(), page == 1 ? 64u : 64u + 16u + length1);
        EXPECT_EQ(header.fine(), page == 1);
        EXPECT_EQ(header.width(), page == 1 ? kStandardWidth : kWideWidth);
        std::vector<Bytes> records;
        Bytes record;
        while (reader.readRecord(record))
            records.push_back(record);
        ASSERT_EQ(records.size(), expected.size() + 1) << page;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(records[i], expected[i]) << page << "/" << i;
        EXPECT_EQ(records.back(), Bytes(std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord)));
    }
}

TEST(NfxFile, PageWithoutLengthWordsIsOneStreamAndLongRecordsAreCut)
{
    Bytes file(64, 0);
    std::copy(std::begin(kNfxSignature), std::end(kNfxSignature), file.begin());
    file[32] = 2;
    file[34] = 64;
    // Page 1: 5000 bytes of stream. Page 2: one 5000-byte record and a 1-byte one.
    const Bytes page1Header{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), page1Header.begin(), page1Header.end());
    for (int i = 0; i < 5000; ++i)
        file.push_back(static_cast<std::uint8_t>(i));
    const Bytes page2Header{0x8D, 0x13, 0, 0, pfLengthWords, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), page2Header.begin(), page2Header.end());
    file.push_back(0x88);
    file.push_back(0x13);
    file.insert(file.end(), 5000, 0x33);
    file.insert(file.end(), {1, 0, 0x44});

    NfxReader reader;
    reader.openMemory(file);
    std::vector<std::size_t> sizes;
    Bytes record;
    reader.locatePage(1);
    while (reader.readRecord(record))
        sizes.push_back(record.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 904}));
    EXPECT_EQ(record.size(), 0u);

    sizes.clear();
    reader.locatePage(2);
    Bytes last;
    while (reader.readRecord(record)) {
        sizes.push_back(record.size());
        last = record;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 1}));
    EXPECT_EQ(last, Bytes{0x44});
}

TEST(NfxFile, BadFilesGiveTheirCodes)
{
    faxtest::TempDir dir;
    Bytes good(64, 0);
    std::copy(std::begin(kNfxSignature), std::end(kNfxSignature), good.begin());
    good[32] = 1;
    good[34] = 64;
    Bytes truncated = good;
    truncated.insert(truncated.end(), {100, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 1, 2});
    Bytes wrongSignature = good;
    wrongSignature[5] = 0;
    faxtest::writeFile(dir.file("truncated.nfx"), truncated);
    faxtest::writeFile(dir.file("wrong.nfx"), wrongSignature);
    faxtest::writeFile(dir.file("short.nfx"), Bytes(good.begin(), good.begin() + 30));
    faxtest::writeFile(dir.file("empty.nfx"), {});

    auto readAll = [](const std::string& path, int page) {
        NfxReader reader;
        reader.open(path);
        reader.locatePage(page);
        Bytes record;
        while (reader.readRecord(record)) {
        }
    };
    struct Case { const char* what; std::string path; int page; int code; } cases[] = {
        {"empty name", "", 1, ecFileNotFound},
        {"missing file", dir.file("missing.nfx"), 1, ecFileNotFound},
        {"wrong signature", dir.file("wrong.nfx"), 1, ecFaxBadFormat},
        {"shorter than a header", dir.file("short.nfx"), 1, ecFaxBadFormat},
        {"empty file", dir.file("empty.nfx"), 1, ecFaxBadFormat},
        {"page above the count", dir.file("truncated.nfx"), 2, ecFaxBadFormat},
        {"page 0", dir.file("truncated.nfx"), 0, ecFaxBadFormat},
        {"file ends inside the page", dir.file("truncated.nfx"), 1, ecFaxBadFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faxCode([&] { readAll(c.path, c.page); }), c.code) << c.what;
}

TEST(NfxFile, WriteFailureRemovesThePartialFile)
{
    faxtest::TempDir dir;
    EXPECT_EQ(faxCode([&] { NfxWriter().create(dir.file("no-such-folder/Fax.$$$")); }), ecFileNotFound);

    // A file size limit makes the writes fail the way a full disk does.
    const std::string path = dir.file("Fax.$$$");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = faxCode([&] {
        NfxWriter writer;
        writer.create(path);
        writer.beginPage(pfLengthWords);
        const Bytes line(100, 0x55);
        for (int i = 0; i < 1000; ++i)
            writer.writeLine(line.data(), line.size());
        writer.endPage();
        writer.close();
    });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(code, ecDiskFull);
    EXPECT_FALSE(std::filesystem::exists(path));
}
