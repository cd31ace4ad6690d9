// The overlay is drawn on the user-interface thread into every frame of every
// camera; while its text stays, a frame must cost no allocation (nor shaping).

#include "recording/vs_uOverlays.h"

#include "alloccounter.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(OverlayAllocation, NoneWhileTheTextStays)
{
    static int argc = 1;
    static char name[] = "test_overlays_alloc";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);

    TOverlay overlay;
    overlay.SetFont(ParseFontSpec(QStringLiteral("DejaVu Sans:10:clYellow")));
    overlay.SetOptions(QStringLiteral("Gate"), true, true, true);
    QImage frame(640, 480, QImage::Format_RGB888);
    frame.fill(Qt::gray);
    const QDateTime second(QDate(2008, 5, 1), QTime(14, 3, 9));
    overlay.Draw(frame, second); // the first frame of a text renders it

    const long long before = testsupport::AllocationCount();
    for (int ms = 0; ms < 1000; ms += 40)
        overlay.Draw(frame, second.addMSecs(ms)); // a second of frames at 25 per second
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);

    // The next second renders once, then costs nothing again.
    overlay.Draw(frame, second.addSecs(1));
    const long long afterChange = testsupport::AllocationCount();
    overlay.Draw(frame, second.addSecs(1).addMSecs(40));
    EXPECT_EQ(testsupport::AllocationCount() - afterChange, 0);
}
