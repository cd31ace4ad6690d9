// Camera command bodies and pan/tilt values.

#include "camera/camera_commands.h"

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace {

// why is printed with any failing expectation, to tell the rows apart.
struct PanTiltCase {
    const char *why;
    double percent;
    int horizontal;
    int vertical;
};

// Whole products fall to the integer below: the heads were calibrated so.
TEST(PanTiltValues, ExtendedPrecisionFloor)
{
    // The right-edge row passes 148/150*100, about 98.67 percent, computed the way the pan/tilt
    // panel turns a grid pixel into a percent.
    const PanTiltCase cases[] = {
        {"centre: 156 and 57 exactly fall below", 50.0, 155, 56},
        {"top of the grid (marker top -2)", 100.0, 311, 113},
        {"marker top -1 on the 100-pixel grid", 99.0, 308, 112},
        {"marker top 96", 2.0, 6, 2},
        {"right edge of the 150-pixel grid", 148.0 / 150.0 * 100.0, 307, 112},
        {"zero stays zero", 0.0, 0, 0},
        {"quarter", 25.0, 77, 28},
    };
    // Both axes take the same percent yet use different ranges: 100 percent gives 311 across but
    // 113 up.
    for (const auto &c : cases) {
        EXPECT_EQ(cameraCommands::panTiltHorizontalValue(c.percent), c.horizontal) << c.why;
        EXPECT_EQ(cameraCommands::panTiltVerticalValue(c.percent), c.vertical) << c.why;
    }
}

TEST(CommandLines, UploadAndPanTiltLinesInOrder)
{
    // Arguments are the resolution name and value, the compression name, the frame-rate name and
    // value, and a closing line passed through unchanged; compression is expected as 4 in both
    // calls.
    EXPECT_EQ(cameraCommands::configUploadLines("res", 2, "comp", "fps", 7, "save=1"),
        (QStringList{"res=2", "comp=4", "fps=7", "save=1"}));
    // frameRate 0 (automatic) is posted as it is.
    EXPECT_EQ(cameraCommands::configUploadLines("res", 0, "comp", "fps", 0, "SAVE"),
        (QStringList{"res=0", "comp=4", "fps=0", "SAVE"}));
    // The empty last line is what puts a doubled & at the end of the pan/tilt bodies seen on the
    // wire, since the upload body shows each line followed by an &.
    EXPECT_EQ(cameraCommands::panTiltLines(155, 56),
        (QStringList{"PanTiltHorizontal=155", "PanTiltVertical=56", "PanTiltPositionMove=true", ""}));
    EXPECT_EQ(cameraCommands::commandAddress("127.0.0.1:8080", "config.cgi"), "http://127.0.0.1:8080/config.cgi");
}

} // namespace

// ---- as the camera receives them ----

#include "camera_fixture.h"
#include "camsim.h"

#include "views/camera_view.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

namespace {

// Registered while statics are set up, so gtest builds the application before the first test runs.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_commands"));

// The line camsim printed for the next POST to path, once it arrived.
QString waitForPost(testsupport::CamSim &sim, const QString &path, int skip = 0)
{
    QString found;
    cameratest::waitUntil([&] {
        int seen = 0;
        for (const QString &line : sim.lines())
            if (line.startsWith("POST " + path + " ") && seen++ == skip) {
                found = line;
                return true;
            }
        return false;
    });
    // If waitUntil returns without a match, found is still empty and so is the returned line.
    return found;
}

QString bodyOf(const QString &line)
{
    const int at = line.indexOf(" body=");
    // " body=" is six characters, so the result starts right after the equals sign; a line without
    // a body gives an empty string.
    return at < 0 ? QString() : line.mid(at + 6);
}

struct CommandFixture : cameratest::ConfigFixture {
    CameraConfig *camera;
    std::unique_ptr<CameraView> view;
    cameratest::EventSink sink;
    explicit CommandFixture(const QString &address)
    {
        // The resolution 2 here and the 7 passed to addCamera are what the upload body later shows
        // as resolution=2 and framerate=7.
        camera = addCamera(address, QStringLiteral("Yard"), 7);
        camera->cameraResolution = 2;
        view = std::make_unique<CameraView>();
        view->initialize(camera, &list);
        sink.listen(view->pipeline());
    }
    // Shuts the view down before destroying it, then closes any message box left open, such as the
    // busy box, so none carries into the next test.
    ~CommandFixture()
    {
        view->shutdown();
        view.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
    }
};

TEST(CameraCommandsOnTheWire, UploadAndPanTiltBodies)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "5"}));
    CommandFixture f(sim.address());
    CameraView &v = *f.view;
    // Switched on first, so the forced upload has a running camera to switch off.
    v.pipeline()->switchCamera(true, false);

    // A forced upload switches the camera off and posts the new settings.
    v.applyConfiguration(f.camera, true);
    EXPECT_FALSE(v.switchedOn());
    EXPECT_TRUE(v.pipeline()->busyReconfiguring());
    EXPECT_EQ(v.infoLabel->text(), QString::fromLatin1(CameraPipeline::kSendingConfigurationText));
    const QString upload = waitForPost(sim, "/config");
    EXPECT_EQ(bodyOf(upload), "resolution=2&compression=4&framerate=7&save=1&");
    EXPECT_TRUE(upload.contains("content-type=text/plain")) << upload.toStdString();
    EXPECT_TRUE(upload.contains("version=HTTP/1.0")) << upload.toStdString();
    ASSERT_TRUE(cameratest::waitUntil([&] { return !v.pipeline()->busyReconfiguring(); }));
    EXPECT_FALSE(v.infoLabel->isVisibleTo(&v));

    struct Case {
        double h, v;
        const char *body;
    } cases[] = {
        {50.0, 50.0, "PanTiltHorizontal=155&PanTiltVertical=56&PanTiltPositionMove=true&&"},
        {148.0 / 150.0 * 100.0, 100.0, "PanTiltHorizontal=307&PanTiltVertical=113&PanTiltPositionMove=true&&"},
        {0.0, 2.0, "PanTiltHorizontal=0&PanTiltVertical=2&PanTiltPositionMove=true&&"},
    };
    // Every command is its own POST, in order.
    for (const Case &c : cases)
        v.pipeline()->sendPanTilt(c.h, c.v);
    // The i-th POST to /pantilt is matched against the i-th row, so bodies arriving out of order
    // fail.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bodyOf(waitForPost(sim, "/pantilt", i)), cases[i].body);
}

TEST(CameraCommandsOnTheWire, UploadTimeoutAndBusyRefusal)
{
    // The upload is never answered here, so only the timeout can end it.
    CommandFixture f(QStringLiteral("127.0.0.1:1")); // nobody listens
    CameraView &v = *f.view;
    v.pipeline()->uploadTimeoutSec = 1;
    v.pipeline()->uploadConfiguration();
    ASSERT_TRUE(v.pipeline()->busyReconfiguring());

    // Switching on while the upload waits is refused with a box.
    v.onOffButton->click();
    EXPECT_FALSE(v.switchedOn());
    bool boxShown = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxShown |= box->text() == QString::fromLatin1(CameraView::kBusyReconfiguringText);
    EXPECT_TRUE(boxShown);

    // 1.5 s is past the 1 s timeout set above; the explicit check then makes the pipeline give up
    // and show the failure text.
    cameratest::processFor(1500);
    v.pipeline()->checkUploadTimeout();
    EXPECT_FALSE(v.pipeline()->busyReconfiguring());
    EXPECT_EQ(v.infoLabel->text(), QString::fromLatin1(CameraPipeline::kUploadFailedText));
}

} // namespace
