#include "ini_document.h"

#include "common/cp1251.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace nimbra::program {

namespace {

bool isBlankOrComment(std::string_view line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == ';' || line[first] == '#';
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Comment lines after the last key of a file: the INI library keeps comments
// only in front of a section or key, so these are carried over by hand.
std::string trailingComments(std::string_view bytes)
{
    const auto lines = splitLines(bytes);
    size_t lastContent = lines.size();
    for (size_t i = lines.size(); i-- > 0;)
        if (!isBlankOrComment(lines[i])) {
            lastContent = i;
            break;
        }
    if (lastContent == lines.size())
        return {}; // a file of comments only: the library keeps it as the file comment
    std::string block;
    for (size_t i = lastContent + 1; i < lines.size(); ++i) {
        const bool blank = lines[i].find_first_not_of(" \t") == std::string_view::npos;
        if (blank && block.empty())
            continue;
        block.append(lines[i]).append("\n");
    }
    while (block.ends_with("\n\n"))
        block.pop_back();
    return block;
}

// Prepares a file for the library. A section line without its closing bracket is read as far as the end of the
// line, as Windows reads it (the library would run on into the next lines).
// A section line without a name becomes a comment.
std::string normalizeLines(std::string_view bytes)
{
    std::string fixed;
    fixed.reserve(bytes.size() + 16);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        const bool section = first != std::string_view::npos && line[first] == '[';
        const size_t close = line.find(']');
        const bool nameless = section && line.substr(first + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                                  : close - first - 1)
                                                 .find_first_not_of(" \t") == std::string_view::npos;
        if (nameless)
            fixed += ';'; // a section without a name holds nothing: kept as a comment
        fixed.append(line);
        if (section && !nameless && close == std::string_view::npos)
            fixed += ']';
        // Line ends: CR LF and LF stay, a CR on its own ends a line as LF.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') {
            fixed += "\r\n";
            start = end + 2;
        } else {
            fixed += '\n';
            start = end + 1;
        }
    }
    return fixed;
}

} // namespace

struct IniDocument::Impl {
    CSimpleIniA ini{false, false, false};
    std::string trailing;
    bool hasFileComment = false; // a comment on the file's first line

    Impl()
    {
        ini.SetSpaces(false);
        // Quotes are handled in value() and set(), so that values of keys the
        // program does not know are written back exactly as they were read.
        ini.SetQuotes(false);
    }
};

IniDocument::IniDocument() : impl_(std::make_unique<Impl>()) {}
IniDocument::~IniDocument() = default;

void IniDocument::parse(std::string_view bytes)
{
    impl_->ini.Reset();
    const std::string data = normalizeLines(bytes);
    if (impl_->ini.LoadData(data.data(), data.size()) < 0)
        throw std::runtime_error("не удалось разобрать файл настроек");
    impl_->trailing = trailingComments(data);
    impl_->hasFileComment = !data.empty() && (data[0] == ';' || data[0] == '#');
}

bool IniDocument::loadFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        parse({});
        return false;
    }
    parse(readFileBytes(path));
    return true;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const char* v = impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    if (!v)
        return std::nullopt;
    std::string_view text(v);
    // Enclosing quotes keep blanks at the ends of a value (the forecast search
    // text ends with one); Windows' own reader removes them the same way.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return cp1251ToUtf8(text);
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view utf8Value)
{
    std::string stored = utf8ToCp1251(utf8Value);
    // A value is one line of the file.
    for (char& c : stored)
        if (c == '\r' || c == '\n')
            c = ' ';
    // Blanks at the ends, or quotes around the value itself, need a pair of
    // quotes that the reader removes again.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (!stored.empty()
        && (blank(stored.front()) || blank(stored.back())
            || (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"')))
        stored = '"' + stored + '"';
    impl_->ini.SetValue(std::string(section).c_str(), std::string(key).c_str(), stored.c_str());
}

std::string IniDocument::serialize() const
{
    std::string raw;
    impl_->ini.Save(raw);
    raw += impl_->trailing;

    // The library writes LF and doubles the blank lines between sections;
    // Windows tools expect CR LF and one blank line at most.
    std::string out;
    out.reserve(raw.size() + raw.size() / 16);
    bool previousBlank = false;
    for (std::string_view line : splitLines(raw)) {
        const bool blank = line.empty();
        if (blank && previousBlank)
            continue;
        out.append(line).append("\r\n");
        previousBlank = blank;
    }
    while (out.ends_with("\r\n\r\n"))
        out.resize(out.size() - 2);
    // A comment on the very first line is the file's own comment when the file
    // is read again; any other comment keeps a blank line in front of it.
    while (out.starts_with("\r\n"))
        out.erase(0, 2);
    if (!impl_->hasFileComment && (out.starts_with(';') || out.starts_with('#')))
        out.insert(0, "\r\n");
    return out;
}

void IniDocument::saveFile(const std::filesystem::path& path) const
{
    writeFileAtomically(path, serialize());
}

std::string readFileBytes(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error(path.string() + " не является файлом");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("не удалось открыть " + path.string() + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("ошибка чтения " + path.string());
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    const std::filesystem::path temp = path.string() + ".tmp";
    const auto fail = [&](const char* what) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("не удалось создать");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            fail("ошибка записи");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        fail("ошибка записи");
    }
    if (::close(fd) != 0)
        fail("ошибка записи");
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail("не удалось заменить");
}

} // namespace nimbra::program
