#pragma once
// What the tests of a pipeline without widgets share: an application for
// the overlay's fonts, and waiting on the pipeline's own signals.

#include "pipeline/camera_pipeline.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace testsupport {

// Overlay text needs the font database of a running application; no widgets.
class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "pipeline_test";
        static char *argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
    }
};

// Runs the event loop until done() holds, waking whenever the pipeline
// emits `signal`; false when timeoutMs pass first.
template <typename Signal>
bool awaitUntil(CameraPipeline &p, Signal signal, const std::function<bool()> &done, int timeoutMs = 30000)
{
    QSignalSpy spy(&p, signal);
    const QDeadlineTimer deadline(timeoutMs);
    while (!done())
        if (deadline.hasExpired() || !spy.wait(int(std::max<qint64>(1, deadline.remainingTime()))))
            return done();
    return true;
}

} // namespace testsupport
