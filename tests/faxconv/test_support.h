// Helpers shared by the fax conversion tests: a scratch folder, raster lines,
// and libtiff as the independent reader and writer of T.4 one-dimensional data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace faxtest {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// A raster line of `width` pixels (bit 7 of byte 0 leftmost, 1 black) made of
// random runs of 1 to `maxRun` pixels.
Bytes randomLine(std::mt19937& rng, int width, int maxRun);
// Sets pixels [from, to) of a raster line to black.
void paint(Bytes& line, int from, int to);
// Lines that touch every code word: random short and long runs, single-pixel
// alternation, lines starting black, runs of exact multiples of 64, and for
// 2048 pixels the extended make-up codes.
std::vector<Bytes> sampleRows(int width);

// How a strip is coded: CCITT Group 3 one- or two-dimensional, or Group 4.
enum class TiffCoding { Group3OneD, Group3TwoD, Group4 };

// Wraps coded lines (EOLs and fill as written, LSB-first) into a one-strip TIFF
// with CCITT compression and decodes it with libtiff. Returns rows of width/8
// bytes, 1 = black; empty when libtiff fails.
std::vector<Bytes> libtiffDecode(const std::string& tiffPath, const Bytes& coded, int width, int rows,
                                 TiffCoding coding = TiffCoding::Group3OneD);
// Encodes rows with libtiff (Group 3, one-dimensional, LSB-first) and returns
// the coded strip.
Bytes libtiffEncode(const std::string& tiffPath, const std::vector<Bytes>& rows, int width);

} // namespace faxtest
