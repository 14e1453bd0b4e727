#include "test_support.h"

#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace faxtest {

TempDir::TempDir()
{
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path()
        / ("nimbra-faxconv-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes randomLine(std::mt19937& rng, int width, int maxRun)
{
    Bytes line(static_cast<std::size_t>(width / 8), 0);
    std::uniform_int_distribution<int> run(1, maxRun);
    bool black = rng() & 1;
    for (int x = 0; x < width;) {
        const int end = std::min(width, x + run(rng));
        if (black)
            paint(line, x, end);
        x = end;
        black = !black;
    }
    return line;
}

void paint(Bytes& line, int from, int to)
{
    for (int x = from; x < to; ++x)
        line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

std::vector<Bytes> sampleRows(int width)
{
    std::mt19937 rng(width);
    std::vector<Bytes> rows;
    const auto bytes = static_cast<std::size_t>(width / 8);
    rows.emplace_back(bytes, 0x00);
    rows.emplace_back(bytes, 0xFF);
    rows.emplace_back(bytes, 0x55);
    rows.emplace_back(bytes, 0xAA);
    rows.back().back() = 0xFF;   // 1722 runs: libtiff's decoder holds no more than a line's width
    for (int run : {63, 64, 65, 127, 128, 1664, 1727, 1792, 1856, 1984, 2047}) {
        if (run >= width)
            continue;
        Bytes black(bytes, 0), white(bytes, 0xFF);
        paint(black, 1, 1 + run);
        std::fill(white.begin(), white.end(), 0);
        paint(white, 0, 1);
        paint(white, 1 + run, width);
        rows.push_back(black);
        rows.push_back(white);
    }
    for (int maxRun : {2, 3, 9, 70, 300, 2000})
        for (int i = 0; i < 20; ++i)
            rows.push_back(randomLine(rng, width, maxRun));
    return rows;
}

namespace {

void setFaxTags(TIFF* tif, int width, int rows, TiffCoding coding = TiffCoding::Group3OneD)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    if (coding == TiffCoding::Group4) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, coding == TiffCoding::Group3TwoD ? GROUP3OPT_2DENCODING : 0);
    }
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

} // namespace

std::vector<Bytes> libtiffDecode(const std::string& tiffPath, const Bytes& coded, int width, int rows,
                                 TiffCoding coding)
{
    TIFF* out = TIFFOpen(tiffPath.c_str(), "w");
    if (!out)
        return {};
    setFaxTags(out, width, rows, coding);
    TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t*>(coded.data()), static_cast<tmsize_t>(coded.size()));
    TIFFClose(out);

    TIFF* in = TIFFOpen(tiffPath.c_str(), "r");
    if (!in)
        return {};
    std::vector<Bytes> result;
    Bytes row(static_cast<std::size_t>(TIFFScanlineSize(in)));
    for (int y = 0; y < rows; ++y) {
        if (TIFFReadScanline(in, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            break;
        result.push_back(row);
    }
    TIFFClose(in);
    return result;
}

Bytes libtiffEncode(const std::string& tiffPath, const std::vector<Bytes>& rows, int width)
{
    TIFF* out = TIFFOpen(tiffPath.c_str(), "w");
    if (!out)
        throw std::runtime_error("libtiff cannot create " + tiffPath);
    setFaxTags(out, width, static_cast<int>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        Bytes copy = rows[y];
        TIFFWriteScanline(out, copy.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(out);

    TIFF* in = TIFFOpen(tiffPath.c_str(), "r");
    if (!in)
        throw std::runtime_error("libtiff cannot read " + tiffPath);
    Bytes raw(static_cast<std::size_t>(TIFFRawStripSize(in, 0)));
    raw.resize(static_cast<std::size_t>(std::max<tmsize_t>(0, TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size())))));
    TIFFClose(in);
    return raw;
}

} // namespace faxtest
