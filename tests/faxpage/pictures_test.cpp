// The built-in pictures: what there is, how it fits the page, how it gets into
// the program folder, and that the committed files are what the generator draws.
#include "page_support.h"

#include "common/log_sink.h"
#include "faxpage/default_pictures.h"
#include "faxpage/page_layout.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace nimbra;
using namespace nimbra::faxpage;
using namespace faxpagetest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> expectedNames()
{
    std::vector<std::string> names;
    for (const auto icon : layout::kRowIcons)
        names.emplace_back(icon);
    for (const auto phrase : kPrecipitationPictures)
        names.push_back(std::string(phrase) + ".bmp");
    std::sort(names.begin(), names.end());
    return names;
}

bool isRowIcon(const std::string& name)
{
    return std::find(std::begin(layout::kRowIcons), std::end(layout::kRowIcons), name) != std::end(layout::kRowIcons);
}

} // namespace

TEST(DefaultPictures, BlackAndWhiteAndSizedForTheirPlaces)
{
    ASSERT_EQ(defaultPictureNames(), expectedNames());
    for (const auto& name : defaultPictureNames()) {
        const std::string bytes = defaultPicture(name);
        ASSERT_TRUE(bytes.starts_with("BM")) << name;
        const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                static_cast<int>(bytes.size()), "BMP");
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.depth(), 1) << name;
        // Row icons stay left of the first slot column and within their row;
        // precipitation pictures within the slot's band below its top row.
        const QSize limit = isRowIcon(name) ? QSize(layout::slotLeft(1), layout::kRowHeight)
                                            : QSize(layout::kSlotWidth, layout::kRowHeight - layout::kPicturePadding);
        EXPECT_LE(picture.width(), limit.width()) << name;
        EXPECT_LE(picture.height(), limit.height()) << name;
        int black = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                black += isBlack(picture.pixel(x, y));
        EXPECT_GT(black, 200) << name;
    }
    EXPECT_EQ(defaultPicture("missing.bmp"), "");
}

TEST(DefaultPictures, InstalledOnlyWhereMissing)
{
    TempFolder folder;
    folder.write("Облачность.bmp", "the operator's own");
    MemoryLog log;
    installDefaultPictures(folder.path(), log);

    const auto names = expectedNames();
    EXPECT_EQ(log.lines().size(), names.size() - 1);
    EXPECT_TRUE(log.contains("Создан рисунок по умолчанию: Ветер.bmp"));
    EXPECT_TRUE(log.contains("Создан рисунок по умолчанию: небольшой снег.bmp"));
    EXPECT_FALSE(log.contains("Создан рисунок по умолчанию: Облачность.bmp"));
    EXPECT_EQ(readFile(folder.file("Облачность.bmp")), "the operator's own");
    for (const auto& name : names) {
        if (name != "Облачность.bmp") {
            EXPECT_EQ(readFile(folder.file(name)), defaultPicture(name)) << name;
        }
    }

    MemoryLog again;
    installDefaultPictures(folder.path(), again);
    EXPECT_TRUE(again.lines().empty());

    // A folder that cannot be written: one line per picture, nothing thrown.
    MemoryLog failed;
    installDefaultPictures(folder.file("missing folder"), failed);
    EXPECT_EQ(failed.lines().size(), names.size());
    EXPECT_TRUE(failed.contains("Не удалось создать рисунок по умолчанию: " + folder.file("missing folder").string()
                                + "/Ветер.bmp"));
}

TEST(DefaultPictures, CommittedFilesMatchTheirGenerator)
{
    TempFolder out;
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + PICTURES_GENERATOR + "' '"
                                + out.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> generated;
    for (const auto& entry : fs::directory_iterator(out.path()))
        generated.push_back(entry.path().filename().string());
    std::sort(generated.begin(), generated.end());
    ASSERT_EQ(generated, expectedNames());
    for (const auto& name : generated) {
        const fs::path committed = fs::path(NIMBRA_SOURCE_DIR) / "resources" / "pictures" / name;
        EXPECT_EQ(readFile(out.file(name)), readFile(committed)) << name;
    }
}
