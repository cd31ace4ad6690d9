/*
 * Sums the RGB bytes of every odd column of every odd row into per-cell totals for a columns x
 * rows grid. Each sampled row is added byte by byte into 16-bit column sums by a kernel from
 * motionKernels. When the cell row changes, or 257 rows have piled up, flushColumnSums folds the
 * sampled columns into their cells through the column spans and clears the sums.
 */
#include "motion/cell_sampler.h"

#include "motion/motion_kernels.h"

#include <algorithm>

namespace {

// 257 rows of 255 still fit in 16 bits.
constexpr int kRowsPerFlush = 257;

} // namespace

void CellSampler::rebuildColumnSpans()
{
    if (m_spansWidth == m_width && m_spansColumns == m_columns)
        return;
    const int samples = m_width / 2; // odd columns 1, 3, ... below the width
    // Every entry starts at samples, so grid columns past the last sampled one get an empty span,
    // and the extra entry closes the last span.
    m_columnSpans.assign(size_t(m_columns) + 1, samples);
    const double scale = double(m_columns) / double(m_width);
    int next = 0;
    for (int k = 0; k < samples; ++k) {
        const int cx = std::min(int(scale * double(2 * k + 1)), m_columns - 1);
        // spans[c] becomes the first sample whose cell is c or later. With width 8 and 2 columns,
        // x = 1 and 3 fall in column 0 and x = 5 and 7 in column 1, giving spans 0, 2, 4.
        while (next <= cx)
            m_columnSpans[size_t(next++)] = k;
    }
    m_spansWidth = m_width;
    m_spansColumns = m_columns;
}

void CellSampler::flushColumnSums(int cy, int rows)
{
    CellSum *cells = m_scan.data() + size_t(cy) * size_t(m_columns);
    const int *spans = m_columnSpans.data();
    const uint16_t *sums = m_columnSums.data();
    for (int cx = 0; cx < m_columns; ++cx) {
        const int k0 = spans[cx];
        const int k1 = spans[cx + 1];
        // A grid column narrower than two pixels may hold no sampled column, and its cell gains
        // nothing.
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
        // rows is the number of sampled rows added since the last flush.
        cell.count += uint64_t(k1 - k0) * uint64_t(rows);
    }
    // The next batch must start from zero, because the 257-row bound assumes it.
    std::fill(m_columnSums.begin(), m_columnSums.end(), uint16_t(0));
}

void CellSampler::sample(const QImage &source, int columns, int rows)
{
    // This stays false until the whole frame is summed, so matches() rejects half-filled sums.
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

    const motionKernels::SampleRow sampleRow = motionKernels::sampleRow();
    const motionKernels::SampleRowPair sampleRowPair = motionKernels::sampleRowPair();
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
        // The pair is taken only when both rows fall in the same cell row and stay within the cap.
        // y = y2 plus the loop's step then moves on to y + 4.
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
