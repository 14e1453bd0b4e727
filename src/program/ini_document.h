// An INI file as Windows programs write it: Windows-1251 text, CR LF line ends,
// key=value without blanks around the sign. Keys, sections and comments that
// the program does not know survive a load and save unchanged.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::program {

class IniDocument {
public:
    IniDocument();
    ~IniDocument();
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    // Parses Windows-1251 bytes, replacing what the document held.
    void parse(std::string_view bytes);
    // Reads a file; a missing file leaves the document empty and returns false.
    // Throws std::runtime_error when the file exists but cannot be read.
    bool loadFile(const std::filesystem::path& path);

    // The value of a key as UTF-8; nothing when the key is missing. Section and
    // key names match without regard to case, as in Windows.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Sets a key (UTF-8 value), adding the section and key at the end when new.
    void set(std::string_view section, std::string_view key, std::string_view utf8Value);

    // The whole document as file bytes.
    std::string serialize() const;
    // Writes the file through a temporary file in the same folder, so a failed
    // write never leaves a half-written file. Throws std::runtime_error.
    void saveFile(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads a whole file; throws std::runtime_error with the system's reason.
std::string readFileBytes(const std::filesystem::path& path);
// Replaces a file's content atomically (temporary file and rename).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace nimbra::program
