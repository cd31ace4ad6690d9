// The overlay is drawn on the user-interface thread into every frame of every
// camera; while its text stays, a frame must cost no allocation (nor shaping).

#include "recording/frame_overlay.h"

#include "alloc_counter.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(FrameOverlayAllocation, NoneWhileTheTextStays)
{
    static int argc = 1;
    static char name[] = "test_overlays_alloc";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);

    FrameOverlay overlay;
    overlay.setFont(parseFontSpec(QStringLiteral("DejaVu Sans:10:clYellow")));
    overlay.setOptions(QStringLiteral("Gate"), true, true, true);
    QImage frame(640, 480, QImage::Format_RGB888);
    frame.fill(Qt::gray);
    const QDateTime second(QDate(2008, 5, 1), QTime(14, 3, 9));
    overlay.draw(frame, second); // the first frame of a text renders it

    const long long before = testsupport::allocationCount();
    for (int ms = 0; ms < 1000; ms += 40)
        overlay.draw(frame, second.addMSecs(ms)); // a second of frames at 25 per second
    EXPECT_EQ(testsupport::allocationCount() - before, 0);

    // The next second renders once, then costs nothing again.
    overlay.draw(frame, second.addSecs(1));
    const long long afterChange = testsupport::allocationCount();
    overlay.draw(frame, second.addSecs(1).addMSecs(40));
    EXPECT_EQ(testsupport::allocationCount() - afterChange, 0);
}
