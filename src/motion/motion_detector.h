#pragma once
// Motion detector: reduces each frame to a grid of mean cell colours taken
// from a sparse sample, compares the cells' luma with the previously analysed
// frame and offers a working copy of the frame with the changed cells tinted.
//
// Main thread only; holds no lock. Busy only guards against re-entry from a
// notification handler on the same thread.

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

// One cell of a reference or current table. The hold counter counts the
// analysed frames for which the cell stays marked.
struct CellColour {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    int32_t hold = 0;
};
using CellColours = std::vector<CellColour>;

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
// freshest in the cache: the view samples on the stream thread, right after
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

class MotionDetector {
public:
    using Notify = std::function<void(MotionDetector *sender)>;

    MotionDetector();
    MotionDetector(const MotionDetector &) = delete;
    MotionDetector &operator=(const MotionDetector &) = delete;

    // Changing the grid reallocates both tables and the accumulators, all
    // zero: the next analysed frame is compared with black. More than 2^24
    // cells throw std::length_error (an allocation failure std::bad_alloc),
    // and the old grid stays.
    void setColumns(int count);
    void setRows(int count);
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }

    // 0..9 from the dialogs; larger values are accepted (from 11 on every
    // analysed frame is a motion frame), 0 and below never report motion.
    int sensitivity = 5;
    // Tint marked cells in image().
    bool highlight = true;

    // A count above 0 becomes holdFrames; anything else is ignored.
    void setHoldFrames(int count);
    int holdFrames() const { return m_holdFrames; }

    // Analyses one frame, any QImage format (Format_RGB888 without
    // conversion and without allocation while the size stays the same). A
    // null frame, an empty grid or a call while busy() return without
    // analysis and without notification. Errors propagate; Busy is cleared
    // in every case. `sampled`, when given, holds this very frame's sums
    // taken elsewhere; sums for another size or grid are not used.
    void processFrame(const QImage &frame, const CellSampler *sampled = nullptr);

    // The working copy of the last analysed frame (Format_RGB888) with the
    // marked cells tinted. It is made when first asked for: the analysis
    // itself only reads the frame, and a caller that shows the tinted frame
    // can tint the part it shows while copying it (tint()). Without tinted
    // cells it shares the frame's pixels. The detector holds a share of the
    // frame until the next frame or dropImage(): a caller that draws on its
    // frame first calls dropImage(), or the drawing copies the frame. A
    // caller may keep image() until the next frame at no cost: the detector
    // then writes into a second picture.
    const QImage &image() const;
    void dropImage();
    // The cells image() has tinted.
    const MotionTint &tint() const { return m_tint; }
    // Size of the last frame offered; 320 x 240 before any.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Verdict of the last analysis.
    bool motion() const { return m_motion; }
    // Number of cells whose hold counter is above 0 after the last analysis.
    int markedCells() const;
    bool phase() const { return m_phase; }
    bool busy() const { return m_busy; }

    // Threshold of the scaled luma difference for a sensitivity.
    static double threshold(int sensitivity);
    // Scaled luma difference of two cell entries, 0..440.
    static int difference(const CellColour &a, const CellColour &b);

    // Raised once per completed analysis, exactly one of the two. Either may
    // be empty; the owner clears both before freeing the detector.
    Notify onMotion;
    Notify onNoMotion;

    // Read access for diagnostics and tests: entry j * Columns + i.
    const CellColours &tableA() const { return m_tableA; }
    const CellColours &tableB() const { return m_tableB; }

private:
    void reallocate(int columns, int rows);
    QImage &workingBuffer(int width, int height) const;

    int m_columns = 25;
    int m_rows = 25;
    int m_width = 320;
    int m_height = 240;
    int m_holdFrames = 1;
    bool m_phase = false;
    bool m_busy = false;
    bool m_motion = false;

    CellColours m_tableA;
    CellColours m_tableB;
    CellSampler m_sample;
    QImage m_frame; // a share of the last analysed frame
    MotionTint m_tint; // cells tinted in the last analysis
    std::vector<int> m_tinted; // the same, gathered during the analysis
    // image() made on demand: the frame or one of two tinted copies, so that
    // a caller may hold one until the next frame.
    mutable QImage m_image;
    mutable bool m_imageValid = false;
    mutable QImage m_buffers[2];
    mutable int m_nextBuffer = 0; // the slot a new picture goes to when both are held
};
