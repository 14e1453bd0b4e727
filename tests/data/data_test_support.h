// Helpers of the data tests: a scratch folder, and the independent dBASE
// reader/writer (python3-dbfread, python3-dbf) run through dbf_peer.py.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbftest {

// A fresh folder under the system's temporary folder, removed afterwards
// (kept when NIMBRA_KEEP_TEST_FILES is set, to look at what a test wrote).
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-data-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        if (!std::getenv("NIMBRA_KEEP_TEST_FILES"))
            std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string peerScript()
{
    return std::string(NIMBRA_SOURCE_DIR) + "/tests/data/dbf_peer.py";
}

// Runs the peer script with arguments; returns its standard output.
inline std::string runPeer(const std::string& args)
{
    const std::string command = "/usr/bin/python3 '" + peerScript() + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("popen failed");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    if (status != 0)
        throw std::runtime_error("peer failed: " + out);
    return out;
}

// What python3-dbfread sees in a file.
struct PeerTable {
    std::string fields;                 // "NAME:TYPE:LENGTH:DECIMALS ..."
    std::string codepage;               // "0xC9"
    std::vector<std::string> rows;      // "v1|v2|..."
};

inline PeerTable readWithDbfread(const std::filesystem::path& file)
{
    PeerTable t;
    std::istringstream lines(runPeer("read '" + file.string() + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("FIELDS ", 0) == 0)
            t.fields = line.substr(7);
        else if (line.rfind("CODEPAGE ", 0) == 0)
            t.codepage = line.substr(9);
        else if (line.rfind("ROW ", 0) == 0)
            t.rows.push_back(line.substr(4));
    }
    return t;
}

} // namespace dbftest
