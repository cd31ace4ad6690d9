// The detector runs on the user-interface thread for every frame of every
// camera in motion recording; it must not allocate while the frame size stays.

#include "motion/vs_uMotionDetection.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

#include "alloccounter.h"
#include <new>

TEST(MotionDetectorAllocation, NoneWhileTheFrameSizeStays)
{
    TMED d;
    d.SetColumns(20);
    d.SetRows(20);
    d.Sensitivity = 9;
    d.SetHoldFrames(3);
    int motions = 0;
    d.OnMotion = [&](TMED *) { ++motions; };
    QImage dark(96, 64, QImage::Format_RGB888);
    dark.fill(qRgb(10, 10, 10));
    QImage bright(96, 64, QImage::Format_RGB888);
    bright.fill(qRgb(200, 150, 100));
    // The first frames of a size may allocate: the first tinted one gets
    // the working image's own pixels.
    d.ProcessFrame(dark);
    d.ProcessFrame(bright);
    d.ProcessFrame(dark);
    motions = 0;

    const long before = testsupport::AllocationCount();
    for (int i = 0; i < 6; ++i)
        d.ProcessFrame(i % 2 ? dark : bright); // motion and tinting every frame
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);
    EXPECT_EQ(motions, 6);

    // A view that keeps showing the working image until the next frame.
    QImage shown = d.Image();
    d.ProcessFrame(bright);
    shown = d.Image();
    d.ProcessFrame(dark);
    shown = d.Image();
    const long beforeShown = testsupport::AllocationCount();
    for (int i = 0; i < 6; ++i) {
        d.ProcessFrame(i % 2 ? dark : bright);
        EXPECT_NE(shown.constBits(), d.Image().constBits());
        shown = d.Image();
    }
    EXPECT_EQ(testsupport::AllocationCount() - beforeShown, 0);

    QImage larger(128, 64, QImage::Format_RGB888);
    larger.fill(Qt::gray);
    const long beforeResize = testsupport::AllocationCount();
    d.ProcessFrame(larger);
    EXPECT_GT(testsupport::AllocationCount() - beforeResize, 0); // the sampling's row sums grow
}

// Something moving into the scene marks one more cell every frame: neither
// the detector nor a view that copies its tint every frame may allocate
// for the growing set.
TEST(MotionDetectorAllocation, NoneWhileTheTintedCellsGrow)
{
    TMED d;
    d.SetColumns(20);
    d.SetRows(20);
    d.Sensitivity = 9;
    d.SetHoldFrames(1000); // a cell once changed stays marked
    QImage frame(320, 240, QImage::Format_RGB888);
    frame.fill(qRgb(10, 10, 10));
    TMotionTint shown;
    d.ProcessFrame(frame); // the first frame of a size allocates
    shown = d.Tint();
    d.DropImage(); // as the view does before drawing on its frame

    const long before = testsupport::AllocationCount();
    for (int i = 0; i < 60; ++i) {
        const int cx = i % 20, cy = i / 20;
        for (int y = cy * 12; y < cy * 12 + 12; ++y)
            for (int x = cx * 16; x < cx * 16 + 16; ++x)
                frame.setPixel(x, y, qRgb(250, 250, 250));
        d.ProcessFrame(frame);
        shown = d.Tint();
        d.DropImage();
        ASSERT_EQ(d.MarkedCells(), i + 1);
    }
    EXPECT_EQ(d.Tint().Cells().size(), 60u);
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);
}
