// The program folder (--home, the executable's folder when usable in place,
// else the user's data folder) and the files and
// folders the program keeps in it. It is also the working directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::program {

class ProgramFolder {
public:
    explicit ProgramFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path file(std::string_view name) const { return root_ / name; }

    std::filesystem::path settingsFile() const { return file("Nimbra.ini"); }
    std::filesystem::path faxFile() const { return file("Fax.$$$"); }
    // The fax file that line `line` (1 ... `lineCount`) sends: "Fax.$$$" when
    // it is the only line, "Fax1.$$$", "Fax2.$$$" ... with several.
    std::filesystem::path lineFaxFile(int line, int lineCount) const { return file(lineFaxFileName(line, lineCount)); }
    static std::string lineFaxFileName(int line, int lineCount);
    // Every fax file in the folder: "Fax.$$$" and the lines' "FaxN.$$$".
    std::vector<std::filesystem::path> faxFiles() const;
    std::filesystem::path lastLogFile() const { return file("NMLogLast.txt"); }

    // The mail robot's folders (the misspelt "COMLETED" is the folder's name).
    std::filesystem::path mailRobot() const { return root_ / "MailRobot"; }
    std::filesystem::path inbox() const { return mailRobot() / "INBOX"; }
    std::filesystem::path completed() const { return mailRobot() / "COMLETED"; }
    std::filesystem::path outbox() const { return mailRobot() / "OUTBOX"; }
    std::filesystem::path sent() const { return mailRobot() / "SENT"; }

    // Creates MailRobot, INBOX, COMLETED, OUTBOX and SENT in this order, each
    // only when missing. Throws std::runtime_error naming the folder.
    void createMailFolders() const;

    // Makes the folder the process's working directory. Throws std::runtime_error.
    void makeWorkingDirectory() const;

private:
    std::filesystem::path root_;
};

} // namespace nimbra::program
