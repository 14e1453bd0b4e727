#include "threshold.h"

#include <array>

namespace nimbra::fax {

namespace {

// f(a, b): four rounds of f <- 2f | 2((a xor b) and 1) | (b and 1), halving a
// and b each round (OR, not addition: the two low terms may share a bit).
constexpr int ditherLevel(int a, int b)
{
    int f = 0;
    for (int i = 0; i < 4; ++i) {
        f = (2 * f) | (2 * ((a ^ b) & 1)) | (b & 1);
        a /= 2;
        b /= 2;
    }
    return f;
}

struct Thresholds {
    std::array<std::array<std::uint16_t, 16>, 16> byRow{};   // [y][x]

    constexpr Thresholds()
    {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                byRow[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(10 * ditherLevel(x, y));
    }
};

constexpr Thresholds kThresholds;

// Black/white bits of 8 pixels from their colour sums.
template <typename Sum>
inline void thresholdPixels(const std::uint8_t* src, int count, const std::uint16_t* t, std::uint8_t* raw, Sum sum)
{
    int x = 0;
    // 16 pixels at a time: two output bytes against one row of thresholds.
    for (; x + 16 <= count; x += 16) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 16; ++i)
            bits |= static_cast<std::uint32_t>(sum(src, x + i) < t[i]) << (15 - i);
        raw[x / 8] |= static_cast<std::uint8_t>(bits >> 8);
        raw[x / 8 + 1] |= static_cast<std::uint8_t>(bits);
    }
    for (; x < count; ++x)
        if (sum(src, x) < t[x & 15])
            raw[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

} // namespace

int ditherThreshold(int x, int y)
{
    return kThresholds.byRow[static_cast<std::size_t>(y & 15)][static_cast<std::size_t>(x & 15)];
}

void thresholdRow(const RasterView& picture, int y, int count, std::uint8_t* raw)
{
    const std::uint8_t* src = picture.row(y);
    const std::uint16_t* t = kThresholds.byRow[static_cast<std::size_t>(y & 15)].data();
    switch (picture.bitsPerPixel) {
    case 32:
        thresholdPixels(src, count, t, raw, [](const std::uint8_t* p, int x) {
            return static_cast<unsigned>(p[4 * x] + p[4 * x + 1] + p[4 * x + 2]);
        });
        break;
    case 24:
        thresholdPixels(src, count, t, raw, [](const std::uint8_t* p, int x) {
            return static_cast<unsigned>(p[3 * x] + p[3 * x + 1] + p[3 * x + 2]);
        });
        break;
    case 8:
        thresholdPixels(src, count, t, raw, [](const std::uint8_t* p, int x) { return 3u * p[x]; });
        break;
    case 1: {
        // Only the bytes that hold pixels; bits beyond the last pixel stay white.
        const int bytes = (count + 7) / 8;
        for (int i = 0; i < bytes; ++i)
            raw[i] |= static_cast<std::uint8_t>(~src[i]);
        if (count % 8 != 0)
            raw[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - count % 8));
        break;
    }
    default:
        break;
    }
}

} // namespace nimbra::fax
