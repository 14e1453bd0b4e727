/*
 * Lists, reads and installs the pictures compiled into the program's Qt resources under one
 * resource folder. defaultPictureNames enumerates that folder and sorts the names, and
 * defaultPicture reads one picture's bytes by name. installDefaultPictures walks those names and
 * writes each picture whose file is absent from the target folder, logging every outcome.
 */
#include "default_pictures.h"

#include "common/log_sink.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace nimbra::faxpage {

namespace fs = std::filesystem;

namespace {

const QString kResourceFolder = QStringLiteral(":/nimbra/pictures");

} // namespace

std::vector<std::string> defaultPictureNames()
{
    std::vector<std::string> names;
    for (const QString& name : QDir(kResourceFolder).entryList(QDir::Files))
        names.push_back(name.toStdString());
    // std::sort compares the UTF-8 bytes, so the order is by byte value rather than by any locale.
    std::sort(names.begin(), names.end());
    return names;
}

std::string defaultPicture(std::string_view name)
{
    QFile file(kResourceFolder + QLatin1Char('/') + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // An empty name or a resource that will not open gives an empty string, which
    // installDefaultPictures treats as a failed write.
    if (name.empty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return bytes.toStdString();
}

void installDefaultPictures(const fs::path& folder, LogSink& log)
{
    for (const std::string& name : defaultPictureNames()) {
        const fs::path target = folder / name;
        std::error_code error;
        // symlink_status does not follow links, so even a dangling link counts as existing and is
        // left in place.
        const fs::file_status status = fs::symlink_status(target, error);
        if (fs::exists(status))
            continue; // the operator's own file (or link) stays as it is
        // A status that could not be read (type none) skips the write and reaches the failure log
        // line.
        if (status.type() == fs::file_type::not_found) {
            const std::string bytes = defaultPicture(name);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            // A stream error or empty picture bytes both count as failure: the file just created
            // is removed so no partial or empty picture remains.
            if (out && !bytes.empty()) {
                log.writeLog("Создан рисунок по умолчанию: " + name);
                continue;
            }
            fs::remove(target, error);
        }
        log.writeLog("Не удалось создать рисунок по умолчанию: " + target.string());
    }
}

} // namespace nimbra::faxpage
