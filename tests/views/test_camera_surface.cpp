// What the operator handles on a camera view besides its mode buttons:
// quick track back, the pan/tilt panel (against the camera simulator), the
// header drag with its snap, the compact header and the hover looks.

#include "camera_fixture.h"
#include "camsim.h"

#include "camera/camera_commands.h"
#include "media/jpeg.h"
#include "views/camera_picture.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"
#include "views/camera_window.h"
#include "views/pan_tilt_panel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include "qt_environment.h"

using namespace cameratest;

namespace {

// Registered at static initialisation, so the application exists before the first test.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_surface"));

// Sent synchronously, so the widget has handled the event when this returns; a press or move holds
// the left button, a release holds none, and a move names no button.
void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, modifiers);
    QCoreApplication::sendEvent(w, &event);
}

// Frame i of a sequence: a flat colour that tells i back after JPEG.
QColor frameColour(int i) { return QColor((i % 64) * 4, 100, (i / 64) * 100 + 20); }

// By default the camera points at an address nobody answers, so the only frames are those handIn
// gives the pipeline, and time comes from the fake clock.
struct SurfaceFixture : ConfigFixture {
    FakeClock clock;
    CameraConfig *camera;
    std::unique_ptr<CameraView> view;

    explicit SurfaceFixture(const QString &address = QStringLiteral("127.0.0.1:1"))
    {
        camera = addCamera(address, QStringLiteral("Quay"));
        view = std::make_unique<CameraView>();
        view->resize(340, 260);
        view->initialize(camera, &list, clock.fn());
        // The watchdog would end quick track back on its own when the test
        // moves the clock: this camera sends what the test hands in.
        view->pipeline()->connectionTimeoutSec = 100000;
    }
    ~SurfaceFixture()
    {
        view->shutdown();
        view.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
    }
    // Feeds frames straight to the pipeline as if received, each a flat colour encoded as JPEG at
    // quality 95; frame 70, for instance, is red 24 and blue 120.
    void handIn(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            QImage frame(64, 48, QImage::Format_RGB888);
            frame.fill(frameColour(i));
            view->pipeline()->frameReceived(frame, jpegEncode(frame, 95));
        }
    }
    // Which frame the picture shows, or -1.
    int shownFrame(int from, int to) const
    {
        const QImage shown = view->displayedPicture();
        if (shown.isNull())
            return -1;
        const QColor c = shown.pixelColor(4, 40);
        int best = -1, bestDistance = 6; // JPEG moves a flat colour by a step or two
        for (int i = from; i < to; ++i) {
            const QColor want = frameColour(i);
            const int distance = std::abs(c.red() - want.red()) + std::abs(c.blue() - want.blue()) / 8;
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    }
};

TEST(QuickTrackBack, StoredFramesByIndex)
{
    SurfaceFixture f;
    CameraView &v = *f.view;
    v.pipeline()->switchCamera(true, false);
    f.handIn(0, 30);
    EXPECT_EQ(f.shownFrame(0, 30), 29) << "live";

    v.toggleReplay();
    ASSERT_TRUE(v.pipeline()->replayOn());
    f.handIn(30, 35);
    EXPECT_EQ(f.shownFrame(0, 35), 29) << "frozen: live frames are neither shown nor stored";
    v.showReplayFrame(50);
    EXPECT_EQ(f.shownFrame(0, 35), 29) << "index outside the 30 stored";
    v.showReplayFrame(0);
    EXPECT_EQ(f.shownFrame(0, 35), 0);
    v.showReplayFrame(29);
    EXPECT_EQ(f.shownFrame(0, 35), 29) << "the newest stored";

    // A full store keeps the last 100 received.
    v.toggleReplay();
    // Frames 30 to 34 came while frozen and were never stored, so the store holds 0 to 29 then 35
    // to 134; the last 100 of those are exactly 35 to 134.
    f.handIn(35, 135);
    v.setReplay(true, 0);
    EXPECT_EQ(f.shownFrame(0, 135), 35) << "0: the oldest of the last 100";
    v.showReplayFrame(99);
    EXPECT_EQ(f.shownFrame(0, 135), 134) << "99: the newest";
    v.showReplayFrame(100);
    EXPECT_EQ(f.shownFrame(0, 135), 134) << "100 is past the store";

    // The hidden slider of the view drives the same.
    v.replaySlider->setValue(10);
    // Index 10 of a store starting at frame 35 is frame 45.
    EXPECT_EQ(f.shownFrame(0, 135), 45);

    // A click on the picture ends it; live frames show again.
    mouse(v.pictureArea, QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_FALSE(v.pipeline()->replayOn());
    f.handIn(135, 136);
    EXPECT_EQ(f.shownFrame(0, 136), 135);

    // Switched off, there is nothing to replay.
    v.pipeline()->switchCamera(false, false);
    v.toggleReplay();
    EXPECT_FALSE(v.pipeline()->replayOn());
}

TEST(QuickTrackBack, EndsByItself45SecondsAfterItsLastTouch)
{
    SurfaceFixture f;
    CameraView &v = *f.view;
    CameraPipeline &p = *v.pipeline();
    p.switchCamera(true, false);
    f.handIn(0, 5);
    v.toggleReplay();
    // The end is checked only when tick runs, so each clock advance is followed by an explicit
    // tick.
    f.clock.advance(45000);
    p.tick();
    EXPECT_TRUE(p.replayOn()) << "45 s is not more than 45 s";
    f.clock.advance(1000);
    p.tick();
    EXPECT_FALSE(p.replayOn());

    // Releasing the slider counts as a touch.
    v.toggleReplay();
    f.clock.advance(30000);
    emit v.replaySlider->sliderReleased();
    f.clock.advance(30000);
    // The slider release 30 s in restarts the 45 s count: 60 s after the toggle it is only 30 s
    // since the touch, and 16 s more makes 46.
    p.tick();
    EXPECT_TRUE(p.replayOn());
    f.clock.advance(16000);
    p.tick();
    EXPECT_FALSE(p.replayOn());
}

TEST(PictureStretch, FitsTheAreaWithItsAspectKeptFromTheTopLeft)
{
    SurfaceFixture f;
    CameraView &v = *f.view;
    v.show();
    v.pipeline()->switchCamera(true, false);
    // Each frame is 160x120, 4:3: an area 200 wide and 300 high fits 200x150, one 400x150 fits
    // 200x150 by its height, and 100x100 gives 100x75; without stretch the picture keeps 160x120
    // and is cropped by a smaller area.
    struct Case {
        bool stretch;
        QSize area;
        QSize drawn;
        const char *why;
    } cases[] = {
        {true, {200, 300}, {200, 150}, "the width limits"},
        {true, {400, 150}, {200, 150}, "the height limits"},
        {true, {100, 100}, {100, 75}, "made smaller"},
        {false, {400, 300}, {160, 120}, "natural size without stretch"},
        {false, {100, 100}, {100, 100}, "natural size, cut by the area"},
    };
    for (const Case &c : cases) {
        f.camera->stretchPicture = c.stretch;
        v.applyConfiguration(f.camera, false);
        v.pictureArea->setFixedSize(c.area);
        QImage frame(160, 120, QImage::Format_RGB888);
        frame.fill(QColor(30, 60, 200));
        v.pipeline()->frameReceived(frame, jpegEncode(frame, 95));
        // grab renders the area as it would appear, so its size is the fixed area and its pixels
        // can be read.
        const QImage shot = v.pictureArea->grab().toImage();
        ASSERT_EQ(shot.size(), c.area) << c.why;
        auto blue = [&shot](int x, int y) { return QColor(shot.pixel(x, y)).blue() > 150; };
        // Blue at the top-left and at the last drawn pixel shows where the picture starts and
        // ends; white just past it shows nothing is drawn beyond.
        EXPECT_TRUE(blue(0, 0)) << c.why;
        EXPECT_TRUE(blue(c.drawn.width() - 1, c.drawn.height() - 1)) << c.why;
        if (c.drawn.width() < c.area.width()) {
            EXPECT_EQ(QColor(shot.pixel(c.drawn.width(), 0)), QColor(Qt::white)) << c.why;
        }
        if (c.drawn.height() < c.area.height()) {
            EXPECT_EQ(QColor(shot.pixel(0, c.drawn.height())), QColor(Qt::white)) << c.why;
        }
    }
}

TEST(PanTiltPanel, MarkerStaysWithinTheGrid)
{
    SurfaceFixture f; // the camera is off: the marker moves, nothing is sent
    PanTiltPanel &panel = *f.view->panTiltPanel;
    EXPECT_EQ(panel.size(), QSize(150, 100));
    EXPECT_EQ(panel.marker()->size(), QSize(8, 8));
    struct Case {
        QPoint at;
        QPoint marker;
        const char *why;
    } grid[] = {
        {{75, 50}, {73, 48}, "the marker's top left two pixels up and left"},
        {{300, 50}, {146, 48}, "the right edge stops at 146"},
        {{75, 500}, {73, 96}, "the bottom edge stops at 96"},
        {{0, 0}, {-2, -2}, "-2 is still inside"},
        {{-1, -5}, {-1, -1}, "beyond -2 comes back to -1"},
    };
    for (const Case &c : grid) {
        mouse(panel.grid(), QEvent::MouseMove, c.at);
        EXPECT_EQ(panel.markerPosition(), c.marker) << c.why;
    }
    // Over the marker its centre follows the mouse.
    panel.placeMarker(50, 50);
    ASSERT_EQ(panel.markerPosition(), QPoint(48, 48));
    // The event point is in marker coordinates: from the top-left 48,48, a move to 7,1 puts the
    // centre, 4 in, under the mouse: 48+7-4=51, 48+1-4=45.
    mouse(panel.marker(), QEvent::MouseMove, QPoint(7, 1));
    EXPECT_EQ(panel.markerPosition(), QPoint(51, 45));
    // From 51,45, x becomes 51+400-4 and is held at 146, while y stays 45+4-4=45.
    mouse(panel.marker(), QEvent::MouseMove, QPoint(400, 4));
    EXPECT_EQ(panel.markerPosition(), QPoint(146, 45));
    EXPECT_EQ(f.camera->panTiltX, 0) << "nothing is written while the camera is off";
}

TEST(PanTiltPanel, DragSendsTwiceASecondAndAlwaysOnRelease)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "5"}));
    SurfaceFixture f(sim.address());
    CameraView &v = *f.view;
    ASSERT_FALSE(v.panTiltPanel->isVisibleTo(&v));
    // The camera is switched on before the panel opens, and the opened panel turns the button to
    // its active icon, one past kPanTiltIcon.
    v.onOffButton->click();
    v.panTiltButton->click();
    ASSERT_TRUE(v.panTiltPanel->isVisibleTo(&v));
    EXPECT_EQ(v.iconIndexOf(v.panTiltButton), CameraView::kPanTiltIcon + 1);
    QWidget *grid = v.panTiltPanel->grid();

    struct Step {
        QEvent::Type type;
        QPoint at;
        int atMs; // since the view was made
        bool alt;
    } steps[] = {
        {QEvent::MouseButtonPress, {10, 10}, 50, false},
        {QEvent::MouseMove, {20, 20}, 100, false}, // within 0.5 s of the view's start
        {QEvent::MouseMove, {30, 30}, 600, false}, // sent
        {QEvent::MouseMove, {40, 40}, 700, false}, {QEvent::MouseMove, {50, 80}, 1150, false}, // sent
        {QEvent::MouseMove, {70, 70}, 1160, true}, // Alt: sent
        {QEvent::MouseButtonRelease, {200, 50}, 1170, false}, // release: sent, at the right edge
    };
    // Each event is stamped by setting the fake clock first. The press sends nothing; moves are
    // sent at most once per 0.5 s, counting from the view's start: 100 is too soon, 600 sends, 700
    // does not, 1150 does; Alt sends at once and a release always sends.
    for (const Step &s : steps) {
        f.clock.ms = s.atMs;
        mouse(grid, s.type, s.at, s.alt ? Qt::AltModifier : Qt::NoModifier);
    }
    auto body = [](int x, int y) {
        // Turns a grid pixel into the percents the panel sends: across is x/150 of the range, up
        // counts from the bottom, so y=80 on the 100-pixel grid is 20 percent.
        const double h = x / 150.0 * 100.0, vertical = 100.0 - y / 100.0 * 100.0;
        return QStringLiteral("body=PanTiltHorizontal=%1&PanTiltVertical=%2&PanTiltPositionMove=true&&")
            .arg(cameraCommands::panTiltHorizontalValue(h))
            .arg(cameraCommands::panTiltVerticalValue(vertical));
    };
    // The keyboard steers too, every press sent.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
    // Shift+Left moves 10 pixels from the released x of 148, giving 138, and is sent at once.
    QCoreApplication::sendEvent(v.panTiltPanel, &left);
    // The release at x=200 is sent as 148, the right edge of the 150-pixel grid in the command
    // tests, not the 146 the marker stops at.
    const QStringList expected = {body(30, 30), body(50, 80), body(70, 70), body(148, 50), body(138, 50)};
    QStringList posts;
    // Waits for at least the expected count, then compares the whole list, so an extra move that
    // slipped through would fail.
    ASSERT_TRUE(waitUntil([&] {
        posts.clear();
        for (const QString &line : sim.lines())
            if (line.startsWith(QStringLiteral("POST /pantilt ")))
                posts << line.mid(line.indexOf(QStringLiteral(" body=")) + 1);
        return posts.size() >= expected.size();
    }));
    EXPECT_EQ(posts, expected);
    EXPECT_EQ(f.camera->panTiltX, 138);
    EXPECT_EQ(f.camera->panTiltY, 50);
    // The clock stayed at 1170 for the key press, so the last command's time is the release's.
    EXPECT_EQ(v.pipeline()->motionGraceStartMs(), f.clock.base.addMSecs(1170).toMSecsSinceEpoch())
        << "each command holds motion detection off";

    // The button hides it again; switching off hides it too.
    v.panTiltButton->click();
    EXPECT_FALSE(v.panTiltPanel->isVisibleTo(&v));
    v.panTiltButton->click();
    v.onOffButton->click();
    EXPECT_FALSE(v.panTiltPanel->isVisibleTo(&v));
    EXPECT_EQ(v.iconIndexOf(v.panTiltButton), CameraView::kPanTiltIcon);
}

TEST(HeaderDrag, SnapsToMultiplesOfEight)
{
    struct Case {
        int value, snapped;
    } table[] = {{13, 16}, {12, 16}, {4, 0}, {20, 16}, {28, 32}, {3, 0}, {5, 8}, {0, 0}, {-4, 0}, {-12, -16}};
    for (const Case &c : table)
        EXPECT_EQ(CameraWindow::snapToGrid(c.value), c.snapped) << c.value;

    // A real list is built from a saved file in a shown scroll area, so the window starts at
    // 40,40.
    ConfigFixture config;
    CameraConfig *camera = config.addCamera(QStringLiteral("127.0.0.1:1"), QStringLiteral("Pier"));
    camera->windowLeft = 40;
    camera->windowTop = 40;
    const QString file = config.dir.filePath(QStringLiteral("uoculant.xml"));
    config.list.saveConfiguration(file);
    QScrollArea area;
    area.resize(800, 600);
    area.show();
    CameraViewList list(&area, file);
    list.buildViews();
    CameraWindow *host = list.items(0)->host;
    CameraView *view = host->view();
    struct Drag {
        QWidget *by;
        QPoint delta;
        QPoint place;
        const char *why;
    } drags[] = {
        {view->statusLabel, {-27, -27}, {16, 16}, "to 13: 16"},
        {view->statusLabel, {-4, -4}, {16, 16}, "to 12: the tie goes to 16"},
        {view->statusLabel, {-12, -12}, {0, 0}, "to 4: 0"},
        {view->statusLabel, {-60, -70}, {0, 0}, "never out of reach above or left"},
        {view->headerPanel, {100, 12}, {96, 16}, "the compact header drags too; 100 ties to 96"},
    };
    // The full header is set first; only the last drag, by the header panel, switches to the
    // compact header.
    view->setCompactHeader(false);
    // Drags run in sequence from the last snapped place: 40-27=13 snaps to 16, 16-4=12 ties to 16,
    // 16-12=4 goes to 0, 0-60 is held at 0, and 100,12 ties to 96,16.
    for (const Drag &d : drags) {
        if (d.by == view->headerPanel)
            view->setCompactHeader(true);
        const QPoint start = host->pos();
        mouse(d.by, QEvent::MouseButtonPress, QPoint(3, 3));
        mouse(d.by, QEvent::MouseMove, QPoint(3, 3) + d.delta);
        // While the button is held the window follows the mouse exactly; snapping happens only on
        // release.
        EXPECT_EQ(host->pos(), start + d.delta) << d.why;
        mouse(d.by, QEvent::MouseButtonRelease, QPoint(3, 3) + d.delta);
        EXPECT_EQ(host->pos(), d.place) << d.why;
    }
    EXPECT_EQ(list.selectedIndex(), 0) << "the press selects the camera";
    EXPECT_TRUE(view->headerPanel->isVisibleTo(view));
    EXPECT_FALSE(view->buttonPanel->isVisibleTo(view));
}

TEST(HoverLooks, HeaderButtonsShowTheStateTheyStandFor)
{
    SurfaceFixture f;
    CameraView &v = *f.view;
    const auto hover = [](QToolButton *b, bool enter) {
        if (enter) {
            QEnterEvent event(QPointF(2, 2), QPointF(2, 2), b->mapToGlobal(QPointF(2, 2)));
            QCoreApplication::sendEvent(b, &event);
        } else {
            QEvent event(QEvent::Leave);
            QCoreApplication::sendEvent(b, &event);
        }
    };
    // The pan/tilt button is active at kPanTiltIcon + 1; every other button counts as active on an
    // odd icon index.
    const auto active = [&v](QToolButton *b) {
        const int index = v.iconIndexOf(b);
        return b == v.panTiltButton ? index == CameraView::kPanTiltIcon + 1 : index % 2 == 1;
    };
    struct Case {
        const char *state;
        QToolButton *button;
        bool enter;
        bool active;
    };
    // Switched off, hovering the on/off button shows it active and leaving restores it, while
    // record and pan/tilt stay inactive on hover.
    const Case off[] = {
        {"off", v.onOffButton, true, true},
        {"off", v.onOffButton, false, false},
        {"off", v.recordButton, true, false},
        {"off", v.panTiltButton, true, false},
    };
    for (const Case &c : off) {
        hover(c.button, c.enter);
        EXPECT_EQ(active(c.button), c.active)
            << c.state << " " << c.button->objectName().toStdString() << (c.enter ? " enter" : " leave");
    }
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->setMode(CameraMode::ContinuousRecording);
    // Recording, the record and on/off buttons stay active after leave, while motion and pan/tilt
    // show active only while hovered.
    const Case recording[] = {
        {"recording", v.recordButton, false, true},
        {"recording", v.motionButton, true, true},
        {"recording", v.motionButton, false, false},
        {"recording", v.onOffButton, false, true},
        {"recording", v.panTiltButton, true, true},
        {"recording", v.panTiltButton, false, false},
    };
    for (const Case &c : recording) {
        hover(c.button, c.enter);
        EXPECT_EQ(active(c.button), c.active)
            << c.state << " " << c.button->objectName().toStdString() << (c.enter ? " enter" : " leave");
    }
    v.pipeline()->setMode(CameraMode::Live);
}

} // namespace
