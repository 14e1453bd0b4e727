// Helpers of the forecast tests: fixture pages and Windows-1251 literals.
#pragma once

#include "common/cp1251.h"
#include "forecast/string_grid.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbra::forecast::test {

// NIMBRA_FIXTURES comes from the build; the pages sit in its forecast subfolder.
inline std::string fixturePath(const std::string& name)
{
    return std::string(NIMBRA_FIXTURES) + "/forecast/" + name;
}

// A fixture file's bytes as they are (the fixture pages are UTF-8, as served).
inline std::string readFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name), std::ios::binary);
    // A missing file throws with the fixture's name, so the test fails with that name instead of
    // seeing an empty page.
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fixture page as the program saves it: Windows-1251.
inline std::string savedFixture(const std::string& name)
{
    return utf8ToCp1251(readFixture(name));
}

// Short form for the Windows-1251 bytes of a UTF-8 literal, used to compare with files the program
// writes.
inline std::string w(const std::string& utf8)
{
    return utf8ToCp1251(utf8);
}

using Rows = std::vector<std::vector<std::string>>;

// The rows are given row-major, but setCell takes the column first. Ragged rows are allowed:
// {{"a","b"},{"c"}} sets (0,0)=a, (1,0)=b and (0,1)=c.
inline StringGrid gridOf(const Rows& rows)
{
    StringGrid grid;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            grid.setCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    return grid;
}

// Reads an inclusive range of rows, where a negative toRow means the last row. For example,
// column(g, 2, 1, 5) gives five values, and an empty grid with the defaults gives none.
inline std::vector<std::string> column(const StringGrid& grid, int c, int fromRow = 0, int toRow = -1)
{
    std::vector<std::string> out;
    for (int r = fromRow; r <= (toRow < 0 ? grid.rowCount() - 1 : toRow); ++r)
        out.push_back(grid.cell(c, r));
    return out;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    // The process id keeps test processes apart, and the counter keeps several folders in one
    // process apart. Leftovers from an earlier process with the same id are removed before the
    // folder is created.
    TempFolder()
    {
        path_ = std::filesystem::temp_directory_path()
                / ("nimbra-forecast-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const
    {
        // Replaces any existing file of that name.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::filesystem::path& name) const
    {
        std::ifstream in(path_ / name, std::ios::binary);
        // A missing file yields an empty string, because the failed stream gives an empty iterator
        // range.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
    static inline int counter_ = 0;
};

} // namespace nimbra::forecast::test
