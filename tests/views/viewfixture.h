#pragma once
// What the view tests share: a configuration list on temporary folders, a
// camera configuration for the simulator, and waiting while the main
// thread's messages are processed (the views need them to receive frames).

#include "config/vs_uCameraConfig.h"
#include "events/vs_uCameraEvent.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace viewtest {

// Processes messages until the condition holds or the time runs out.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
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

inline void ProcessFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

// Waits for a line of the simulator's output while the messages are
// processed (the camera threads hand their notifications to this thread).
template <typename Sim>
QString WaitForSimLine(Sim &sim, const QString &text, int timeoutMs = 30000)
{
    QString found;
    WaitUntil([&] {
        for (const QString &line : sim.lines())
            if (line.contains(text)) {
                found = line;
                return true;
            }
        return false;
    }, timeoutMs);
    return found;
}

// The catalogue's simulator model, as the options dialog copies it into a
// camera record.
inline void SetSimulatorModel(TCameraConfig &camera)
{
    camera.CameraModel = QStringLiteral("uOculant Camera Simulator");
    TCDConfigPost &post = camera.ConfigPost();
    post.ConfigUrl = QStringLiteral("config");
    post.ConfigResolution = QStringLiteral("resolution");
    post.ConfigCompressionrate = QStringLiteral("compression");
    post.ConfigFrameRate = QStringLiteral("framerate");
    post.ConfigSave = QStringLiteral("save=1");
    post.ConfigStream = QStringLiteral("/video.mjpg");
    post.ConfigSignature = QStringLiteral("FFD8FFE200");
    post.ConfigProcess = 1;
    camera.PanTilt().PanTiltUrl = QStringLiteral("pantilt");
    camera.PanTilt().PanTiltActive = true;
}

struct ConfigFixture {
    QTemporaryDir dir;
    TCameraConfigList list;

    ConfigFixture()
    {
        list.FolderVideoFiles = dir.path() + QStringLiteral("/video/");
        list.FolderImageFiles = dir.path() + QStringLiteral("/images/");
    }

    TCameraConfig *AddCamera(const QString &address, const QString &location, int frameRate = 10)
    {
        TCameraConfig *camera = list.NewCamera();
        SetSimulatorModel(*camera);
        camera->HTTPAddress = address;
        camera->CameraLocation = location;
        camera->FrameRate = frameRate;
        camera->CameraCodec = QStringLiteral("MJPG Motion JPEG");
        camera->SetMotionSensitivity(5);
        camera->RecBeforeMotion = 3;
        camera->RecAfterMotion = 5;
        return camera;
    }
};

// Collects the events a view or list raises.
struct EventSink {
    std::vector<std::unique_ptr<TCameraEvent>> events;
    std::function<void(std::unique_ptr<TCameraEvent>)> Handler()
    {
        return [this](std::unique_ptr<TCameraEvent> e) { events.push_back(std::move(e)); };
    }
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (auto &e : events)
            types.push_back(int(e->EventType));
        return types;
    }
    int CountOf(TCameraEventType type) const
    {
        int n = 0;
        for (auto &e : events)
            n += e->EventType == type;
        return n;
    }
};

} // namespace viewtest
