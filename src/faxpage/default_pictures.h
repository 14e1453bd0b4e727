// The pictures the program brings along: the six row icons and pictures for
// the common precipitation phrases, black on white, compiled into the program
// (resources/pictures). At start-up each is put into the program folder when a
// file of its name is missing there, so a fresh program draws a complete page;
// an operator's own files are never replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {
class LogSink;
}

namespace nimbra::faxpage {

// The precipitation phrases (as the forecast preparation writes them) that
// have a picture; its file is the phrase and ".bmp".
inline constexpr std::string_view kPrecipitationPictures[] = {
    "небольшой дождь", "дождь",        "сильный дождь", "небольшой снег", "снег",         "сильный снег",
    "дождь со снегом", "гроза",        "возм. гроза",   "дождь, гроза",   "снег, метель",
};

// File names of the built-in pictures, sorted.
std::vector<std::string> defaultPictureNames();

// The bytes of a built-in picture (a BMP file); empty for an unknown name.
std::string defaultPicture(std::string_view name);

// Copies every built-in picture whose file is missing in `folder` there, with
// the log line "Создан рисунок по умолчанию: NAME". A file that cannot be
// written gets a log line of its own; nothing is thrown, so the program starts
// all the same (the page then reports the missing icon).
void installDefaultPictures(const std::filesystem::path& folder, LogSink& log);

} // namespace nimbra::faxpage
