/*
 * Registers the page font file with QFontDatabase once, keeps its family name in a static, and
 * builds each QFont at a pixel size derived from points.
 */
#include "page_font.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace nimbra::faxpage {

QString loadFontFile(const std::string& path)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw PageFontError("Не удалось загрузить шрифт страницы факса " + path
                            + " (нужен пакет fonts-liberation2)");
    return families.front();
}

int pointsToPixels(int points)
{
    // The + 36 is half of 72, so the division rounds to nearest: 40 points give 3876 / 72 = 53.
    return (points * 96 + 36) / 72;
}

QFont pageFont(int points)
{
    // The font file is loaded on the first call only; if loading throws, the static is not set and
    // the next call tries again.
    static const QString family = loadFontFile(kPageFontFile);
    QFont font(family);
    font.setPixelSize(std::max(1, pointsToPixels(points)));
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    return font;
}

} // namespace nimbra::faxpage
