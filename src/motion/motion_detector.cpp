#include "motion/motion_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Nearest integer to num / den, ties to even; exact for every input, where
// a floating-point product would hide the ties (1.725 has no exact binary form).
uint64_t divRoundHalfEven(uint64_t num, uint64_t den)
{
    uint64_t q = num / den;
    const uint64_t twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && (q & 1)))
        ++q;
    return q;
}

int luma(const CellColour &item) { return (77 * item.red + 150 * item.green + 29 * item.blue) >> 8; }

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

// Clears Busy on every way out of processFrame, exceptions included.
class BusyGuard {
public:
    explicit BusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &m_busy;
};

} // namespace

MotionDetector::MotionDetector()
{
    reallocate(m_columns, m_rows);
    m_frame = QImage(m_width, m_height, QImage::Format_RGB888);
    m_frame.fill(Qt::black);
}

void MotionDetector::setColumns(int count) { reallocate(count, m_rows); }

void MotionDetector::setRows(int count) { reallocate(m_columns, count); }

void MotionDetector::reallocate(int columns, int rows)
{
    const int64_t cells = (columns > 0 && rows > 0) ? int64_t(columns) * rows : 0;
    // Beyond this the tables alone would take gigabytes; no real grid comes near.
    if (cells > (int64_t(1) << 24))
        throw std::length_error("motion grid too large");
    // Build first, swap after, so a failed allocation leaves the old grid whole.
    CellColours a(static_cast<size_t>(cells));
    CellColours b(static_cast<size_t>(cells));
    std::vector<int> tinted;
    tinted.reserve(static_cast<size_t>(cells));
    m_tableA.swap(a);
    m_tinted.swap(tinted);
    m_tableB.swap(b);
    m_columns = columns;
    m_rows = rows;
    m_sample.invalidate();
}

void MotionDetector::setHoldFrames(int count)
{
    if (count > 0)
        m_holdFrames = count;
}

double MotionDetector::threshold(int sensitivity)
{
    // log10 of 0 gives +infinity and of a negative number NaN: both mean
    // "never motion", which is the sound reading of a negative sensitivity.
    return 450.0 - 430.0 * std::log10(double(sensitivity) + 1.0);
}

int MotionDetector::difference(const CellColour &a, const CellColour &b)
{
    const int delta = std::abs(luma(a) - luma(b));
    return int(divRoundHalfEven(uint64_t(delta) * 69, 40)); // delta x 1.725
}

int MotionDetector::markedCells() const
{
    const CellColours &current = m_phase ? m_tableA : m_tableB; // reference of the next frame
    return int(std::count_if(current.begin(), current.end(), [](const CellColour &item) { return item.hold > 0; }));
}

QImage &MotionDetector::workingBuffer(int width, int height) const
{
    const auto fits = [width, height](const QImage &image) {
        return image.width() == width && image.height() == height && image.format() == QImage::Format_RGB888
            && image.isDetached();
    };
    m_image = QImage(); // our own share of the last result
    for (QImage &buffer : m_buffers)
        if (fits(buffer))
            return buffer;
    // The view keeps the picture it shows until the next one: the other
    // buffer is then free. Both held (or a new size): a new picture.
    QImage &slot = m_buffers[m_nextBuffer];
    m_nextBuffer = 1 - m_nextBuffer;
    slot = QImage(width, height, QImage::Format_RGB888);
    if (slot.isNull())
        throw std::bad_alloc();
    return slot;
}

void CellSampler::rebuildColumnSpans()
{
    if (m_spansWidth == m_width && m_spansColumns == m_columns)
        return;
    const int samples = m_width / 2; // odd columns 1, 3, ... below Width
    m_columnSpans.assign(size_t(m_columns) + 1, samples);
    const double scale = double(m_columns) / double(m_width);
    int next = 0;
    for (int k = 0; k < samples; ++k) {
        const int cx = std::min(int(scale * double(2 * k + 1)), m_columns - 1);
        while (next <= cx)
            m_columnSpans[size_t(next++)] = k;
    }
    m_spansWidth = m_width;
    m_spansColumns = m_columns;
}

namespace {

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

using SampleRow = void (*)(const uchar *, uint16_t *, size_t);
using SampleRowPair = void (*)(const uchar *, const uchar *, uint16_t *, size_t);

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

// Null where the processor has no faster way than row by row.
SampleRowPair sampleRowPairKernel()
{
    static const SampleRowPair kErnel = chooseKernel<SampleRowPair>(UOC_AVX2_KERNEL(accumulateRowPairAvx2), nullptr);
    return kErnel;
}

SampleRow sampleRowKernel()
{
    static const SampleRow kErnel = chooseKernel<SampleRow>(UOC_AVX2_KERNEL(accumulateRowAvx2), accumulateRow);
    return kErnel;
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
void tintRun(uchar *p, int n)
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
    tintRun(p, n);
}
#endif

using TintRun = void (*)(uchar *, int);

TintRun tintRunKernel()
{
    static const TintRun kErnel = chooseKernel<TintRun>(UOC_AVX2_KERNEL(tintRunAvx2), tintRun);
    return kErnel;
}

// 257 rows of 255 still fit in 16 bits.
constexpr int kRowsPerFlush = 257;

} // namespace

// ---------------------------------------------------------------- tint

namespace {

// Copies keeping the target's room, and growing it to the source's room
// when that is larger, so that copies of a growing vector allocate once.
template <typename T> void assignKeepingRoom(std::vector<T> &to, const std::vector<T> &from)
{
    if (to.capacity() < from.capacity())
        to.reserve(from.capacity());
    to.assign(from.begin(), from.end());
}

} // namespace

MotionTint &MotionTint::operator=(const MotionTint &other)
{
    if (this == &other)
        return *this;
    m_width = other.m_width;
    m_height = other.m_height;
    m_rows = other.m_rows;
    m_cellHeight = other.m_cellHeight;
    assignKeepingRoom(m_cells, other.m_cells);
    assignKeepingRoom(m_runs, other.m_runs);
    assignKeepingRoom(m_runBegin, other.m_runBegin);
    assignKeepingRoom(m_rowTop, other.m_rowTop);
    return *this;
}

void MotionTint::clear()
{
    m_cells.clear();
    m_runs.clear();
    std::fill(m_runBegin.begin(), m_runBegin.end(), 0);
}

void MotionTint::assign(int width, int height, int columns, int rows, const std::vector<int> &cells)
{
    // Room for a whole grid of tinted cells: each cell adds at most one run
    // past the right edge and one overlap or union run, each cell row one
    // closing union run. The cell set grows as something moves in.
    const size_t gridCells = size_t(columns) * size_t(rows);
    if (m_cells.capacity() < gridCells)
        m_cells.reserve(gridCells);
    if (m_runs.capacity() < 2 * gridCells + size_t(rows))
        m_runs.reserve(2 * gridCells + size_t(rows));
    m_width = width;
    m_height = height;
    m_rows = rows;
    m_cellHeight = height / rows;
    m_cells.assign(cells.begin(), cells.end());
    m_runs.clear();
    m_runBegin.assign(size_t(rows) + 1, 0);
    m_rowTop.resize(size_t(rows));
    const int cellWidth = width / columns;
    size_t k = 0;
    for (int cy = 0; cy < rows; ++cy) {
        m_rowTop[size_t(cy)] = int(double(height) / double(rows) * double(cy));
        m_runBegin[size_t(cy)] = int(m_runs.size());
        const size_t first = k;
        while (k < cells.size() && cells[k] / columns == cy)
            ++k;
        if (k > first)
            addCellRowRuns(int(first), int(k), columns, cellWidth);
    }
    m_runBegin[size_t(rows)] = int(m_runs.size());
}

void MotionTint::addCellRowRuns(int first, int last, int columns, int cellWidth)
{
    // Long runs keep the tint fast: the union of the rectangles' columns is
    // tinted once, and each rectangle adds one more tint where it overlaps
    // those before it; columns beyond the right edge fall on the last one.
    // The rectangles come left to right, so the overlap is always with the
    // union run being built.
    int unionFirst = 0, unionLast = -2;
    for (int k = first; k < last; ++k) {
        const int x0 = int(double(m_width) / double(columns) * double(m_cells[size_t(k)] % columns));
        const int xLast = std::min(x0 + cellWidth, m_width - 1);
        if (const int beyond = x0 + cellWidth - xLast; beyond > 0)
            m_runs.push_back({xLast, 1, beyond});
        if (x0 > unionLast + 1) {
            if (unionLast >= unionFirst)
                m_runs.push_back({unionFirst, unionLast - unionFirst + 1, 1});
            unionFirst = x0;
            unionLast = xLast;
            continue;
        }
        if (x0 <= unionLast)
            m_runs.push_back({x0, std::min(xLast, unionLast) - x0 + 1, 1});
        unionLast = std::max(unionLast, xLast);
    }
    if (unionLast >= unionFirst)
        m_runs.push_back({unionFirst, unionLast - unionFirst + 1, 1});
}

int MotionTint::rowCover(int cy, int y) const
{
    const int y0 = m_rowTop[size_t(cy)];
    const int yEnd = y0 + m_cellHeight; // inclusive: one row of overhang
    if (y < y0)
        return 0;
    if (y < m_height - 1)
        return y <= yEnd ? 1 : 0;
    // The last row also takes every row of the rectangle beyond the image.
    return std::max(0, yEnd - y + 1);
}

bool MotionTint::touchesRow(int y) const
{
    for (int cy = 0; cy < m_rows; ++cy)
        if (m_runBegin[size_t(cy)] != m_runBegin[size_t(cy) + 1] && rowCover(cy, y) > 0)
            return true;
    return false;
}

void MotionTint::tintRow(uchar *pixels, int y, int x, int count) const
{
    if (m_cells.empty() || count <= 0)
        return;
    const TintRun tintRun = tintRunKernel();
    const int end = x + count;
    for (int cy = 0; cy < m_rows; ++cy) {
        const int first = m_runBegin[size_t(cy)], last = m_runBegin[size_t(cy) + 1];
        if (first == last)
            continue;
        const int times = rowCover(cy, y);
        if (times == 0)
            continue;
        for (int k = first; k < last; ++k) {
            const Run &run = m_runs[size_t(k)];
            const int from = std::max(run.x, x), to = std::min(run.x + run.length, end);
            if (from >= to)
                continue;
            for (int t = times * run.times; t > 0; --t)
                tintRun(pixels + 3 * (from - x), to - from);
        }
    }
}

// ---------------------------------------------------------------- detector

void CellSampler::flushColumnSums(int cy, int rows)
{
    CellSum *cells = m_scan.data() + size_t(cy) * size_t(m_columns);
    const int *spans = m_columnSpans.data();
    const uint16_t *sums = m_columnSums.data();
    for (int cx = 0; cx < m_columns; ++cx) {
        const int k0 = spans[cx];
        const int k1 = spans[cx + 1];
        if (k0 == k1)
            continue;
        uint64_t r = 0, g = 0, b = 0;
        // Odd column x = 2k + 1 starts at byte 6k + 3.
        for (const uint16_t *p = sums + 6 * size_t(k0) + 3, *end = sums + 6 * size_t(k1) + 3; p != end; p += 6) {
            r += p[0];
            g += p[1];
            b += p[2];
        }
        CellSum &cell = cells[cx];
        cell.sumRed += r;
        cell.sumGreen += g;
        cell.sumBlue += b;
        cell.count += uint64_t(k1 - k0) * uint64_t(rows);
    }
    std::fill(m_columnSums.begin(), m_columnSums.end(), uint16_t(0));
}

void CellSampler::sample(const QImage &source, int columns, int rows)
{
    m_valid = false;
    m_width = source.width();
    m_height = source.height();
    m_columns = columns;
    m_rows = rows;
    m_scan.resize(size_t(columns) * size_t(rows));
    rebuildColumnSpans();
    std::fill(m_scan.begin(), m_scan.end(), CellSum{});
    const size_t rowBytes = size_t(m_width) * 3;
    m_columnSums.assign(rowBytes, 0); // keeps its capacity while the width stays

    const SampleRow sampleRow = sampleRowKernel();
    const SampleRowPair sampleRowPair = sampleRowPairKernel();
    const double rowScale = double(m_rows) / double(m_height);
    int sumsRow = -1; // cell row the column sums belong to
    int sumsCount = 0;
    for (int y = 1; y < m_height; y += 2) {
        const int cy = std::min(int(rowScale * double(y)), m_rows - 1);
        if (cy != sumsRow && sumsCount > 0) {
            flushColumnSums(sumsRow, sumsCount);
            sumsCount = 0;
        }
        sumsRow = cy;
        const int y2 = y + 2;
        if (sampleRowPair && y2 < m_height && sumsCount + 2 <= kRowsPerFlush
            && std::min(int(rowScale * double(y2)), m_rows - 1) == cy) {
            sampleRowPair(source.constScanLine(y), source.constScanLine(y2), m_columnSums.data(), rowBytes);
            sumsCount += 2;
            y = y2;
        } else {
            sampleRow(source.constScanLine(y), m_columnSums.data(), rowBytes);
            ++sumsCount;
        }
        if (sumsCount == kRowsPerFlush) {
            flushColumnSums(sumsRow, sumsCount);
            sumsCount = 0;
        }
    }
    if (sumsCount > 0)
        flushColumnSums(sumsRow, sumsCount);
    m_valid = true;
}

bool CellSampler::matches(const QImage &frame, int columns, int rows) const
{
    return m_valid && frame.width() == m_width && frame.height() == m_height && columns == m_columns && rows == m_rows;
}

const QImage &MotionDetector::image() const
{
    if (m_imageValid)
        return m_image;
    if (m_tint.empty() || m_frame.isNull()) {
        m_image = m_frame;
        m_imageValid = true;
        return m_image;
    }
    QImage &copy = workingBuffer(m_frame.width(), m_frame.height());
    const size_t rowBytes = size_t(m_frame.width()) * 3;
    for (int y = 0; y < m_frame.height(); ++y) {
        uchar *row = copy.scanLine(y);
        std::memcpy(row, m_frame.constScanLine(y), rowBytes);
        m_tint.tintRow(row, y, 0, m_frame.width());
    }
    m_image = copy;
    m_imageValid = true;
    return m_image;
}

void MotionDetector::dropImage()
{
    m_frame = QImage();
    m_image = QImage();
    m_imageValid = true;
}

void MotionDetector::processFrame(const QImage &frame, const CellSampler *sampled)
{
    if (m_busy)
        return;
    if (frame.isNull())
        return;
    QImage converted;
    const QImage *source = &frame;
    if (frame.format() != QImage::Format_RGB888) {
        converted = frame.convertToFormat(QImage::Format_RGB888);
        if (converted.isNull())
            throw std::bad_alloc();
        source = &converted;
    }
    m_width = frame.width();
    m_height = frame.height();
    m_frame = *source;
    m_tint.clear();
    m_imageValid = false;
    if (m_columns < 1 || m_rows < 1)
        return;

    m_motion = false;
    BusyGuard guard(m_busy);

    if (!sampled || !sampled->matches(*source, m_columns, m_rows)) {
        m_sample.sample(*source, m_columns, m_rows);
        sampled = &m_sample;
    }
    const CellSums &sums = sampled->sums();

    CellColours &reference = m_phase ? m_tableA : m_tableB;
    CellColours &current = m_phase ? m_tableB : m_tableA;
    const double limit = threshold(sensitivity);
    bool motion = false;
    m_tinted.clear();
    for (int cy = 0; cy < m_rows; ++cy) {
        for (int cx = 0; cx < m_columns; ++cx) {
            const size_t i = size_t(cy) * size_t(m_columns) + size_t(cx);
            const CellSum &scan = sums[i];
            CellColour &ref = reference[i];
            CellColour &cur = current[i];
            // A cell without samples keeps what the current table held two
            // analyses ago.
            if (scan.count > 0) {
                cur.red = uint8_t(divRoundHalfEven(scan.sumRed, scan.count));
                cur.green = uint8_t(divRoundHalfEven(scan.sumGreen, scan.count));
                cur.blue = uint8_t(divRoundHalfEven(scan.sumBlue, scan.count));
            }

            const int d = difference(ref, cur);
            --ref.hold;
            --cur.hold;
            if (double(d) >= limit) {
                motion = true;
                ref.hold = m_holdFrames;
                cur.hold = m_holdFrames;
            }
            if (ref.hold < 0) {
                ref.hold = 0;
                cur.hold = 0;
            }
            if (ref.hold > 0 && highlight)
                m_tinted.push_back(int(i));
        }
    }
    m_tint.assign(m_width, m_height, m_columns, m_rows, m_tinted);

    m_motion = motion;
    m_phase = !m_phase;
    if (motion) {
        if (onMotion)
            onMotion(this);
    } else if (onNoMotion) {
        onNoMotion(this);
    }
}
