#pragma once
// Motion detector: reduces each frame to a grid of mean cell colours taken
// from a sparse sample, compares the cells' luma with the previously analysed
// frame and offers a working copy of the frame with the changed cells tinted.
//
// Main thread only; holds no lock. Busy only guards against re-entry from a
// notification handler on the same thread.

#include "motion/cell_sampler.h"
#include "motion/motion_tint.h"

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
    // analysis and without notification. Errors propagate; busy() is cleared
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
