#pragma once
// What the camera tests share: a configuration list on temporary folders, a
// camera configuration for the simulator, a clock the test moves, plain
// frames, and (for the widget tests) waiting while the main thread's
// messages are processed.

#include "config/station_config.h"
#include "events/event_store.h"
#include "pipeline/camera_pipeline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace cameratest {

// A clock the test moves; read on the stream thread too.
struct FakeClock {
    std::atomic<int64_t> ms{0};
    QDateTime base = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0));
    std::function<QDateTime()> fn()
    {
        return [this] { return base.addMSecs(ms.load()); };
    }
    void advance(int64_t delta) { ms += delta; }
};

inline QImage greyFrame(int w = 320, int h = 240, int grey = 128)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(grey, grey, grey));
    return image;
}

// Processes messages until the condition holds or the time runs out.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline void processFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

// Waits for a line of the simulator's output while the messages are
// processed (the camera threads hand their notifications to this thread).
template <typename Sim> QString waitForSimLine(Sim &sim, const QString &text, int timeoutMs = 30000)
{
    QString found;
    waitUntil(
        [&] {
            for (const QString &line : sim.lines())
                if (line.contains(text)) {
                    found = line;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

// The catalogue's simulator model, as the options dialog copies it into a
// camera record.
inline void setSimulatorModel(CameraConfig &camera)
{
    camera.cameraModel = QStringLiteral("uOculant Camera Simulator");
    ModelProtocol &post = camera.configPost();
    post.configUrl = QStringLiteral("config");
    post.configResolution = QStringLiteral("resolution");
    post.configCompressionrate = QStringLiteral("compression");
    post.configFrameRate = QStringLiteral("framerate");
    post.configSave = QStringLiteral("save=1");
    post.configStream = QStringLiteral("/video.mjpg");
    post.configSignature = QStringLiteral("FFD8FFE200");
    post.configProcess = 1;
    camera.panTilt().panTiltUrl = QStringLiteral("pantilt");
    camera.panTilt().panTiltActive = true;
}

struct ConfigFixture {
    QTemporaryDir dir;
    StationConfig list;

    ConfigFixture()
    {
        list.folderVideoFiles = dir.path() + QStringLiteral("/video/");
        list.folderImageFiles = dir.path() + QStringLiteral("/images/");
    }

    CameraConfig *addCamera(const QString &address, const QString &location, int frameRate = 10)
    {
        CameraConfig *camera = list.newCamera();
        setSimulatorModel(*camera);
        camera->httpAddress = address;
        camera->cameraLocation = location;
        camera->frameRate = frameRate;
        camera->cameraCodec = QStringLiteral("MJPG Motion JPEG");
        camera->setMotionSensitivity(5);
        camera->recBeforeMotion = 3;
        camera->recAfterMotion = 5;
        return camera;
    }
};

// Collects the events a pipeline or list raises.
struct EventSink {
    std::vector<std::unique_ptr<CameraEvent>> events;
    QObject context; // ends the connections when the sink goes
    // A pipeline or a view list.
    template <typename Source> void listen(Source *source)
    {
        QObject::connect(source, &Source::cameraEvent, &context,
            [this](const CameraEvent &e) { events.push_back(std::make_unique<CameraEvent>(e)); });
    }
    std::vector<int> types() const
    {
        std::vector<int> types;
        for (auto &e : events)
            types.push_back(int(e->eventType));
        return types;
    }
    int countOf(CameraEventType type) const
    {
        int n = 0;
        for (auto &e : events)
            n += e->eventType == type;
        return n;
    }
};

} // namespace cameratest
