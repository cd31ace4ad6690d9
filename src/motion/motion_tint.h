#pragma once

#include <QtGlobal>
#include <vector>

// Which cells of a frame are tinted, and the tint itself, row by row: a
// cell's rectangle reaches one pixel past the cell to the right and below,
// pulled back onto the last column or row at the image's edge, and a pixel
// under several rectangles (or pulled back several times) is brightened as
// often. Lets a picture be tinted while it is copied anywhere, in any part.
class MotionTint {
public:
    MotionTint() = default;
    MotionTint(const MotionTint &) = default;
    // Keeps this tint's room when it has enough: a copy made every frame
    // allocates only the first time.
    MotionTint &operator=(const MotionTint &other);

    // Cells are grid indices j * columns + i in ascending order. Allocates
    // only when the grid changes.
    void assign(int width, int height, int columns, int rows, const std::vector<int> &cells);
    void clear();
    bool empty() const { return m_cells.empty(); }
    const std::vector<int> &cells() const { return m_cells; }

    // Whether any tinted rectangle covers image row y.
    bool touchesRow(int y) const;
    // Tints pixels x .. x + count - 1 of image row y, held (RGB888) at pixels.
    void tintRow(uchar *pixels, int y, int x, int count) const;

private:
    // How often the tinted rectangles of cell row cy cover image row y.
    int rowCover(int cy, int y) const;

    // Pixels x .. x + length - 1 of a row are tinted `times` times. A cell
    // row's runs add up to how often its rectangles cover each column: the
    // union of the rectangles once, and where they overlap or run past the
    // right edge the extra tints.
    struct Run {
        int x, length, times;
    };
    void addCellRowRuns(int first, int last, int columns, int cellWidth);

    int m_width = 0;
    int m_height = 0;
    int m_rows = 0;
    std::vector<int> m_cells;
    std::vector<Run> m_runs;
    std::vector<int> m_runBegin; // first run of each cell row, plus the end
    std::vector<int> m_rowTop; // first image row of each cell row's rectangles
    int m_cellHeight = 0;
};
