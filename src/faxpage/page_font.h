// The page's font "Times New Roman": Liberation Serif (Debian package
// fonts-liberation2), which has the same letter widths. It is loaded from its
// file, not looked up by name, so the page comes out alike on every machine
// whatever fontconfig offers. Needs a QGuiApplication.
#pragma once

#include <QFont>
#include <QString>

#include <stdexcept>
#include <string>

namespace nimbra::faxpage {

inline constexpr const char* kPageFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

class PageFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Registers the font file with the application and returns its family name.
// Throws PageFontError naming the file and the package when it cannot.
QString loadFontFile(const std::string& path);

// Pixels of a font size in points on the page: 96 pixels to the inch, rounded
// to the nearest pixel (40 points are 53 pixels, 50 are 67, 30 are 40).
int pointsToPixels(int points);

// The page font at a size in points: no anti-aliasing (the fax is black and
// white, and so is the page), no kerning, full hinting. Loads the font file on
// first use; throws PageFontError when it is missing.
QFont pageFont(int points);

} // namespace nimbra::faxpage
