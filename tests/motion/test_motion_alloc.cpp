// The detector runs on the user-interface thread for every frame of every
// camera in motion recording; it must not allocate while the frame size stays.

#include "motion/motion_detector.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include <new>

TEST(MotionDetectorAllocation, NoneWhileTheFrameSizeStays)
{
    MotionDetector d;
    d.setColumns(20);
    d.setRows(20);
    d.sensitivity = 9;
    d.setHoldFrames(3);
    int motions = 0;
    d.onMotion = [&](MotionDetector *) { ++motions; };
    QImage dark(96, 64, QImage::Format_RGB888);
    dark.fill(qRgb(10, 10, 10));
    QImage bright(96, 64, QImage::Format_RGB888);
    bright.fill(qRgb(200, 150, 100));
    // The first frames of a size may allocate: the first tinted one gets
    // the working image's own pixels.
    d.processFrame(dark);
    d.processFrame(bright);
    d.processFrame(dark);
    motions = 0;

    const long before = testsupport::allocationCount();
    for (int i = 0; i < 6; ++i)
        d.processFrame(i % 2 ? dark : bright); // motion and tinting every frame
    EXPECT_EQ(testsupport::allocationCount() - before, 0);
    EXPECT_EQ(motions, 6);

    // A view that keeps showing the working image until the next frame.
    QImage shown = d.image();
    d.processFrame(bright);
    shown = d.image();
    d.processFrame(dark);
    shown = d.image();
    const long beforeShown = testsupport::allocationCount();
    for (int i = 0; i < 6; ++i) {
        d.processFrame(i % 2 ? dark : bright);
        EXPECT_NE(shown.constBits(), d.image().constBits());
        shown = d.image();
    }
    EXPECT_EQ(testsupport::allocationCount() - beforeShown, 0);

    QImage larger(128, 64, QImage::Format_RGB888);
    larger.fill(Qt::gray);
    const long beforeResize = testsupport::allocationCount();
    d.processFrame(larger);
    EXPECT_GT(testsupport::allocationCount() - beforeResize, 0); // the sampling's row sums grow
}

// Something moving into the scene marks one more cell every frame: neither
// the detector nor a view that copies its tint every frame may allocate
// for the growing set.
TEST(MotionDetectorAllocation, NoneWhileTheTintedCellsGrow)
{
    MotionDetector d;
    d.setColumns(20);
    d.setRows(20);
    d.sensitivity = 9;
    d.setHoldFrames(1000); // a cell once changed stays marked
    QImage frame(320, 240, QImage::Format_RGB888);
    frame.fill(qRgb(10, 10, 10));
    MotionTint shown;
    d.processFrame(frame); // the first frame of a size allocates
    shown = d.tint();
    d.dropImage(); // as the view does before drawing on its frame

    const long before = testsupport::allocationCount();
    for (int i = 0; i < 60; ++i) {
        const int cx = i % 20, cy = i / 20;
        for (int y = cy * 12; y < cy * 12 + 12; ++y)
            for (int x = cx * 16; x < cx * 16 + 16; ++x)
                frame.setPixel(x, y, qRgb(250, 250, 250));
        d.processFrame(frame);
        shown = d.tint();
        d.dropImage();
        ASSERT_EQ(d.markedCells(), i + 1);
    }
    EXPECT_EQ(d.tint().cells().size(), 60u);
    EXPECT_EQ(testsupport::allocationCount() - before, 0);
}
