#include "motion/motion_kernels.h"

#include <algorithm>
#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// 1.5 x value, ties to even, capped at 255.
constexpr std::array<uint8_t, 256> makeTintTable()
{
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int q = (3 * v) / 2;
        if ((3 * v) % 2 == 1 && (q & 1))
            ++q;
        table[v] = static_cast<uint8_t>(std::min(q, 255));
    }
    return table;
}
constexpr std::array<uint8_t, 256> kTint = makeTintTable();

// Adds a row's bytes to 16-bit column sums. Summing every byte of the row
// is cheaper than picking the sampled ones: it vectorises, and the sampled
// columns are picked once per cell row instead.
void accumulateRow(const uchar *src, uint16_t *sums, size_t n)
{
    size_t j = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= n; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j));
        __m128i *s = reinterpret_cast<__m128i *>(sums + j);
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(v, zero)));
    }
#endif
    for (; j < n; ++j)
        sums[j] = uint16_t(sums[j] + src[j]);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define UOC_MOTION_AVX2 1
// Half the instructions of the baseline loop.
__attribute__((target("avx2"))) void accumulateRowAvx2(const uchar *src, uint16_t *sums, size_t n)
{
    size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + j));
        __m256i *s = reinterpret_cast<__m256i *>(sums + j);
        const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
        const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), lo));
        _mm256_storeu_si256(s + 1, _mm256_add_epi16(_mm256_loadu_si256(s + 1), hi));
    }
    for (; j < n; ++j)
        sums[j] = uint16_t(sums[j] + src[j]);
}

// Two sampled rows of one cell row: one pass over the sums.
__attribute__((target("avx2"))) void accumulateRowPairAvx2(
    const uchar *src1, const uchar *src2, uint16_t *sums, size_t n)
{
    size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src1 + j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src2 + j));
        __m256i *s = reinterpret_cast<__m256i *>(sums + j);
        const __m256i lo = _mm256_add_epi16(
            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
        const __m256i hi = _mm256_add_epi16(
            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), lo));
        _mm256_storeu_si256(s + 1, _mm256_add_epi16(_mm256_loadu_si256(s + 1), hi));
    }
    for (; j < n; ++j)
        sums[j] = uint16_t(sums[j] + src1[j] + src2[j]);
}
#endif

#ifdef UOC_MOTION_AVX2
#define UOC_AVX2_KERNEL(f) (f)
#else
#define UOC_AVX2_KERNEL(f) nullptr
#endif

// The AVX2 kernel where the processor has one, else the plain one.
template <typename Kernel> Kernel chooseKernel(Kernel avx2, Kernel plain)
{
#ifdef UOC_MOTION_AVX2
    static const bool kHasAvx2 = __builtin_cpu_supports("avx2");
    if (avx2 && kHasAvx2)
        return avx2;
#else
    (void)avx2;
#endif
    return plain;
}

void tintRunScalar(uchar *p, int n)
{
    for (; n > 0; --n, p += 3) {
        const uint8_t v = kTint[std::max(p[0], p[1])];
        p[0] = v;
        p[1] = v;
    }
}

#ifdef __SSE2__
// 1.5 x v per byte, ties to even, capped at 255: v + v/2, plus one where
// that is odd and v was odd (the exact half).
inline __m128i tintBytes(__m128i v)
{
    const __m128i half = _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(0x7f));
    const __m128i sum = _mm_adds_epu8(v, half);
    return _mm_adds_epu8(sum, _mm_and_si128(_mm_and_si128(v, sum), _mm_set1_epi8(1)));
}

inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Byte masks over 16 pixels (48 bytes): red positions, red and green positions.
alignas(16) constexpr uint8_t kRedMask[48] = {0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0,
    0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0,
    0};
alignas(16) constexpr uint8_t kRedGreenMask[48] = {0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff,
    0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0,
    0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0, 0xff, 0xff, 0};
#endif

// Tints n pixels starting at p: red and green both become the scaled larger
// of the two (the scale is monotonic, so that is the larger scaled value).
void tintRunBaseline(uchar *p, int n)
{
#ifdef __SSE2__
    const __m128i *red = reinterpret_cast<const __m128i *>(kRedMask);
    const __m128i *redGreen = reinterpret_cast<const __m128i *>(kRedGreenMask);
    for (; n >= 16; n -= 16, p += 48) {
        __m128i *q = reinterpret_cast<__m128i *>(p);
        const __m128i a0 = _mm_loadu_si128(q), a1 = _mm_loadu_si128(q + 1), a2 = _mm_loadu_si128(q + 2);
        // Each red byte's partner is the byte after it, each green byte's the one before.
        const __m128i next0 = _mm_or_si128(_mm_srli_si128(a0, 1), _mm_slli_si128(a1, 15));
        const __m128i next1 = _mm_or_si128(_mm_srli_si128(a1, 1), _mm_slli_si128(a2, 15));
        const __m128i next2 = _mm_srli_si128(a2, 1);
        const __m128i prev0 = _mm_slli_si128(a0, 1);
        const __m128i prev1 = _mm_or_si128(_mm_slli_si128(a1, 1), _mm_srli_si128(a0, 15));
        const __m128i prev2 = _mm_or_si128(_mm_slli_si128(a2, 1), _mm_srli_si128(a1, 15));
        const __m128i t0 = tintBytes(_mm_max_epu8(a0, select(red[0], next0, prev0)));
        const __m128i t1 = tintBytes(_mm_max_epu8(a1, select(red[1], next1, prev1)));
        const __m128i t2 = tintBytes(_mm_max_epu8(a2, select(red[2], next2, prev2)));
        _mm_storeu_si128(q, select(redGreen[0], t0, a0));
        _mm_storeu_si128(q + 1, select(redGreen[1], t1, a1));
        _mm_storeu_si128(q + 2, select(redGreen[2], t2, a2));
    }
#endif
    tintRunScalar(p, n);
}

#ifdef UOC_MOTION_AVX2
// Byte masks over 32 pixels (96 bytes), as above.
constexpr std::array<uint8_t, 96> makePixelMask(bool green)
{
    std::array<uint8_t, 96> mask{};
    for (int i = 0; i < 96; ++i)
        mask[size_t(i)] = (i % 3 == 0 || (green && i % 3 == 1)) ? 0xff : 0;
    return mask;
}
alignas(32) constexpr std::array<uint8_t, 96> kRedMask32 = makePixelMask(false);
alignas(32) constexpr std::array<uint8_t, 96> kRedGreenMask32 = makePixelMask(true);

__attribute__((target("avx2"))) inline __m256i tintBytesAvx2(__m256i v)
{
    const __m256i sum = _mm256_adds_epu8(v, _mm256_and_si256(_mm256_srli_epi16(v, 1), _mm256_set1_epi8(0x7f)));
    return _mm256_adds_epu8(sum, _mm256_and_si256(_mm256_and_si256(v, sum), _mm256_set1_epi8(1)));
}

// The same tint 32 pixels at a time.
__attribute__((target("avx2"))) void tintRunAvx2(uchar *p, int n)
{
    const __m256i *red = reinterpret_cast<const __m256i *>(kRedMask32.data());
    const __m256i *redGreen = reinterpret_cast<const __m256i *>(kRedGreenMask32.data());
    const __m256i zero = _mm256_setzero_si256();
    for (; n >= 32; n -= 32, p += 96) {
        __m256i *q = reinterpret_cast<__m256i *>(p);
        const __m256i a0 = _mm256_loadu_si256(q), a1 = _mm256_loadu_si256(q + 1), a2 = _mm256_loadu_si256(q + 2);
        // Byte shifts by one across the 128-bit lanes: next byte and previous byte.
        const __m256i next0 = _mm256_alignr_epi8(_mm256_permute2x128_si256(a0, a1, 0x21), a0, 1);
        const __m256i next1 = _mm256_alignr_epi8(_mm256_permute2x128_si256(a1, a2, 0x21), a1, 1);
        const __m256i next2 = _mm256_alignr_epi8(_mm256_permute2x128_si256(a2, zero, 0x21), a2, 1);
        const __m256i prev0 = _mm256_alignr_epi8(a0, _mm256_permute2x128_si256(zero, a0, 0x21), 15);
        const __m256i prev1 = _mm256_alignr_epi8(a1, _mm256_permute2x128_si256(a0, a1, 0x21), 15);
        const __m256i prev2 = _mm256_alignr_epi8(a2, _mm256_permute2x128_si256(a1, a2, 0x21), 15);
        const __m256i t0 = tintBytesAvx2(_mm256_max_epu8(a0, _mm256_blendv_epi8(prev0, next0, red[0])));
        const __m256i t1 = tintBytesAvx2(_mm256_max_epu8(a1, _mm256_blendv_epi8(prev1, next1, red[1])));
        const __m256i t2 = tintBytesAvx2(_mm256_max_epu8(a2, _mm256_blendv_epi8(prev2, next2, red[2])));
        _mm256_storeu_si256(q, _mm256_blendv_epi8(a0, t0, redGreen[0]));
        _mm256_storeu_si256(q + 1, _mm256_blendv_epi8(a1, t1, redGreen[1]));
        _mm256_storeu_si256(q + 2, _mm256_blendv_epi8(a2, t2, redGreen[2]));
    }
    tintRunBaseline(p, n);
}
#endif

} // namespace

namespace motionKernels {

SampleRowPair sampleRowPair()
{
    static const SampleRowPair kKernel = chooseKernel<SampleRowPair>(UOC_AVX2_KERNEL(accumulateRowPairAvx2), nullptr);
    return kKernel;
}

SampleRow sampleRow()
{
    static const SampleRow kKernel = chooseKernel<SampleRow>(UOC_AVX2_KERNEL(accumulateRowAvx2), accumulateRow);
    return kKernel;
}

TintRun tintRun()
{
    static const TintRun kKernel = chooseKernel<TintRun>(UOC_AVX2_KERNEL(tintRunAvx2), tintRunBaseline);
    return kKernel;
}

} // namespace motionKernels
