// Helpers of the page tests: scratch folders, the fixture forecast as the
// page's content, and looking at pixels in bands of a page.
#pragma once

#include "faxpage/fax_page.h"
#include "forecast/forecast_stages.h"

#include <QImage>
#include <QRect>

#include <filesystem>
#include <string>

namespace faxpagetest {

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

std::string fixturePath(const std::string& name);
std::string readFile(const std::filesystem::path& file);

// The state a run leaves after reading the currency page
// currency_2026-12-15.htm and preparing weather_moscow.htm at 2026-12-14
// 10:30 with an empty currency log (so without previous rates).
nimbra::forecast::ForecastState fixtureForecast();

// The page content of that state with the given extras.
nimbra::faxpage::PageContent fixtureContent();

// A phrase grid with one label and phrase set for every slot column.
nimbra::forecast::StringGrid slotGrid(const std::string& label, const std::string& phrase);

// A picture of w x h pixels filled with one grey level, saved as BMP.
void writePicture(const std::filesystem::path& file, int width, int height, int grey = 0);

bool isBlack(QRgb pixel);
// Black pixels inside a rectangle.
int blackCount(const QImage& page, const QRect& area);
// The smallest rectangle holding every black pixel of an area (null when none).
QRect inkBox(const QImage& page, const QRect& area);

} // namespace faxpagetest
