#include "threshold.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bits of a byte in reverse order: the SSE2 path collects pixel i in bit i,
// a raw line wants pixel 0 in bit 7.
struct ByteReversal {
    std::array<std::uint8_t, 256> table{};
    constexpr ByteReversal()
    {
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                r |= (v >> b & 1) << (7 - b);
            table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r);
        }
    }
};

constexpr ByteReversal kReversed;

// 32-bit pixels, 16 at a time. Most of a fax page is white paper: a block
// whose red, green and blue parts are all 104 or more (sums of at least 312,
// above every threshold) has no black pixel and is passed over. The other
// blocks get their colour sums compared with the row's 16 thresholds in two
// 8-lane halves. The same result as the plain loop at the end.
void thresholdPixels32(const std::uint8_t* src, int count, const std::uint16_t* t, std::uint8_t* raw)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8));
    const __m128i unusedByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i light = _mm_set1_epi8(104);
    const __m128i blueAndRed = _mm_set1_epi32(0x00FF00FF);
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i ones = _mm_set1_epi16(1);
    // r + g + b of 4 pixels in 32-bit lanes: the 16-bit lanes hold b + g and
    // r, and multiplying-adding them by 1 joins each pair.
    auto sums = [&](__m128i v) {
        const __m128i pairs = _mm_add_epi16(_mm_and_si128(v, blueAndRed), _mm_and_si128(_mm_srli_epi32(v, 8), low));
        return _mm_madd_epi16(pairs, ones);
    };
    for (; x + 16 <= count; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(src + 4 * x);
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        const __m128i c = _mm_loadu_si128(p + 2);
        const __m128i d = _mm_loadu_si128(p + 3);
        const __m128i darkest = _mm_or_si128(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d)), unusedByte);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(darkest, light), darkest)) == 0xFFFF)
            continue;
        const __m128i s0 = _mm_packs_epi32(sums(a), sums(b));
        const __m128i s1 = _mm_packs_epi32(sums(c), sums(d));
        const __m128i black = _mm_packs_epi16(_mm_cmplt_epi16(s0, t0), _mm_cmplt_epi16(s1, t1));
        const int mask = _mm_movemask_epi8(black);
        raw[x / 8] |= kReversed.table[static_cast<std::size_t>(mask & 0xFF)];
        raw[x / 8 + 1] |= kReversed.table[static_cast<std::size_t>(mask >> 8)];
    }
#endif
    for (; x < count; ++x)
        if (static_cast<unsigned>(src[4 * x] + src[4 * x + 1] + src[4 * x + 2]) < t[x & 15])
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
        thresholdPixels32(src, count, t, raw);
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
