// Packs the outgoing folder into one ZIP archive at the start of a mail
// session: every file of the folder (no subfolders) except earlier archives,
// stored without paths, deflated at the strongest level. Once the archive is
// complete and on disk, each packed file is removed from the folder.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbra::mailrobot {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ArchiveResult {
    std::filesystem::path archive;          // empty when there was nothing to pack
    std::vector<std::string> packed;        // names of the packed files, in folder order
    std::vector<std::string> notRemoved;    // packed files that could not be removed
};

// True for the names of earlier archives (".zip", and ".rar" of older
// versions), which are mailed as they are and never packed again.
bool isArchiveName(const std::string& name);

// Writes `folder`/`archiveName` from the other files of the folder and removes
// them. Nothing to pack: no archive, an empty result. Throws ArchiveError when
// the folder cannot be listed or the archive cannot be written; the folder's
// files are then left as they were and a partly written archive is removed.
ArchiveResult archiveOutbox(const std::filesystem::path& folder, const std::string& archiveName);

// The regular files of a folder in the order the file system lists them.
// Throws ArchiveError when the folder cannot be listed.
std::vector<std::filesystem::path> folderFiles(const std::filesystem::path& folder);

} // namespace nimbra::mailrobot
