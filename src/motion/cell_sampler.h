#pragma once
// Reduces a frame to per-cell sums of a sparse sample, the detector's input.

#include <QImage>
#include <cstdint>
#include <vector>

// Sums of one cell while a frame is sampled. 64-bit sums so that a coarse
// grid over a very large frame cannot overflow.
struct CellSum {
    uint64_t sumRed = 0;
    uint64_t sumGreen = 0;
    uint64_t sumBlue = 0;
    uint64_t count = 0;
};
using CellSums = std::vector<CellSum>;

// The sums of one frame's samples per cell: every odd column of every odd
// row, the cell found in floating point with the division first. Sampling
// is a pure reading of the frame, so it may run wherever the frame is
// freshest in the cache: the pipeline samples on the stream thread, right after
// decoding, and hands the sums to the detector with the frame.
class CellSampler {
public:
    // Samples an RGB888 frame for a grid of columns x rows (both above 0).
    // Allocates only when the frame width or the grid changes.
    void sample(const QImage &frame, int columns, int rows);
    // Whether the sums are for a frame of this size and this grid.
    bool matches(const QImage &frame, int columns, int rows) const;
    void invalidate() { m_valid = false; }
    // Entry j * columns + i.
    const CellSums &sums() const { return m_scan; }

private:
    void rebuildColumnSpans();
    void flushColumnSums(int cy, int rows);

    bool m_valid = false;
    int m_width = 0;
    int m_height = 0;
    int m_columns = 0;
    int m_rows = 0;
    CellSums m_scan;
    // First sampled column index (x = 2k + 1) of every grid column, plus the
    // end; rebuilt only when the width or the column count changes.
    std::vector<int> m_columnSpans;
    int m_spansWidth = -1;
    int m_spansColumns = -1;
    // Per-byte sums of the sampled rows of one cell row.
    std::vector<uint16_t> m_columnSums;
};
