// The day's fax page, drawn from plain data so that it can be drawn without a
// window (the program, the tool, tests and the benchmark call the same code):
// a title, six row icons, eight slot columns of phrases, the information line,
// the contact and rights lines, and below them the currency block. The page is
// kPageWidth x kPageHeight, white with black text (page_layout.h has the
// geometry). The page font needs a QGuiApplication.
//
//   PageContent content{heading, phraseGrid, currencyGrid, infoLine, phones, copyright};
//   QImage page = drawFaxPage(content, programFolder);   // icons and pictures from there
#pragma once

#include "forecast/string_grid.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace nimbra::faxpage {

// What the page shows (UTF-8).
struct PageContent {
    std::string heading;               // the forecast heading, the page's title
    forecast::StringGrid phrases;      // the phrase grid: slots in columns 1-8, lines in rows 0-6
    forecast::StringGrid currency;     // the currency grid as the currency block left it
    std::optional<std::string> infoLine; // the information line of this page, if any
    std::string phones;                // the contact phones (setting Phones)
    std::string copyright;             // the rights line (setting Copyright); empty: none
};

// A row icon or a precipitation picture that is missing or cannot be read; the
// text names the file.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Draws the whole page (Format_RGB32). The six row icons are read from
// `pictureFolder`, and so is a precipitation phrase's picture (the phrase and
// ".bmp") when it is there. Throws PictureError for a missing or unreadable row
// icon and for an unreadable precipitation picture, PageFontError when the
// font is missing.
QImage drawFaxPage(const PageContent& content, const std::filesystem::path& pictureFolder);

// The contact line: blanks the area at (0, 1020) as wide and high as `phones`
// in the 40-point page font, then writes `phones` there when `show` is set.
void drawContactLine(QImage& page, const std::string& phones, bool show);

// The title's font size in points: the largest at which the heading is under
// 120 pixels high and under the page's width (at least 1).
int titleFontSize(const std::string& heading);

// The text before the first blank and the text after it; without a blank the
// first part is empty and the second is the whole text.
struct SplitText {
    bool hasBlank = false;
    std::string first;
    std::string rest;
};
SplitText splitAtFirstBlank(const std::string& text);

// The file a precipitation phrase is drawn from, or nothing when the phrase
// cannot name a file of the folder (it holds a path separator).
std::optional<std::filesystem::path> precipitationPicture(const std::filesystem::path& pictureFolder,
                                                          const std::string& phrase);

} // namespace nimbra::faxpage
