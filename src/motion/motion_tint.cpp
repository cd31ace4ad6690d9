#include "motion/motion_tint.h"

#include "motion/motion_kernels.h"

#include <algorithm>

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
    const motionKernels::TintRun tintRun = motionKernels::tintRun();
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
