// Options of a main window on a test's own folders: the program folder, and in
// `scratch` a key file and an empty dial-up peers folder, so that nothing of
// the machine's own configuration is read or written.
#pragma once

#include "app/main_window.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nimbra::app::testing {

inline MainWindow::Options testWindowOptions(const std::filesystem::path& programFolder,
                                             const std::filesystem::path& scratch,
                                             std::vector<std::string> arguments = {})
{
    std::filesystem::create_directories(programFolder);
    std::filesystem::create_directories(scratch / "peers");
    MainWindow::Options options;
    options.home = programFolder;
    options.arguments = std::move(arguments);
    options.keyFile = scratch / "config" / "secret.key";
    options.peersFolder = scratch / "peers";
    return options;
}

} // namespace nimbra::app::testing
