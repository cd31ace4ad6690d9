// Cost of the location and clock overlay per camera frame (640x480 RGB888),
// drawn on the user-interface thread for every frame of every camera.
//
//   bench_overlay [frames]   microseconds of thread CPU per draw(): painting the
//                            text into the frame every time (how it was done)
//                            against the overlay, whose text is painted once
//                            a second and copied in otherwise; frames are
//                            40 ms apart, as at 25 frames per second; and the
//                            overlay alone with the clock standing still (the
//                            copy without any painting).

#include "recording/frame_overlay.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double cpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double usPerFrame(int frames, const std::function<void(QImage &, const QDateTime &)> &draw, qint64 msecsApart = 40)
{
    QImage frame(640, 480, QImage::Format_RGB888);
    frame.fill(qRgb(90, 110, 70));
    const QDateTime start(QDate(2008, 5, 1), QTime(14, 3, 9));
    std::vector<QDateTime> times; // the caller's clock reading is not the overlay's cost
    times.reserve(frames);
    for (int i = 0; i < frames; ++i)
        times.push_back(start.addMSecs(msecsApart * i));
    draw(frame, start); // warm the font and glyph caches
    const double begin = cpuUs();
    for (const QDateTime &now : times)
        draw(frame, now);
    return (cpuUs() - begin) / frames;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;

    struct Case {
        const char *what, *font;
        bool shadow;
    };
    const Case cases[] = {
        {"location + clock, shadow", "DejaVu Sans:10:clYellow", true},
        {"location + clock, no shadow", "DejaVu Sans:10:clYellow", false},
        {"location + clock, shadow, 16 pt", "DejaVu Sans:16:clBlack", true},
    };
    std::printf("overlay Draw on 640x480 RGB888, %d frames 40 ms apart (us of CPU per frame)\n", frames);
    std::printf("%-36s %12s %12s %12s\n", "", "paint each", "overlay", "same text");
    for (const Case &c : cases) {
        FrameOverlay overlay;
        const FontSpec font = parseFontSpec(QString::fromLatin1(c.font));
        overlay.setFont(font);
        overlay.setOptions(QStringLiteral("Front gate"), true, true, c.shadow);
        const double before = usPerFrame(frames, [&](QImage &frame, const QDateTime &now) {
            overlay.paint(frame, overlay.text(now)); // shaped and painted every frame
        });
        const double after = usPerFrame(frames, [&](QImage &frame, const QDateTime &now) { overlay.draw(frame, now); });
        const double copy = usPerFrame(
            frames, [&](QImage &frame, const QDateTime &now) { overlay.draw(frame, now); }, 0);
        std::printf("%-36s %12.2f %12.2f %12.2f\n", c.what, before, after, copy);
    }
    return 0;
}
