/*
 * Drives the all-camera buttons by keeping a global mode in the shared MainWindowState and
 * applying it to the camera view list. The mode is 0 after switching all off, 1 after switching on
 * or ending recordings, 2 after motion recording and 3 after continuous recording. Every change
 * goes through setMode, which emits buttonsChanged along with whether any camera exists. Recording
 * is refused while the state reports low disk. checkReplaySlider hides the replay slider once it
 * has gone untouched too long.
 */
#include "app/global_camera_controls.h"

#include "app/event_router.h"
#include "app/main_window_state.h"
#include "views/camera_view_list.h"

#include <QTimer>

GlobalCameraControls::GlobalCameraControls(MainWindowState &state, QObject *parent) : QObject(parent), m_state(state)
{
    setObjectName(QStringLiteral("GlobalCameraControls"));
}

QString GlobalCameraControls::diskLowText(int limitGB)
{
    return QStringLiteral("Disk space below specified threshold of %1GB\r\n\r\nAll recording disabled.").arg(limitGB);
}

void GlobalCameraControls::setMode(uint8_t mode)
{
    m_state.globalMode = mode;
    // The second argument is false when there is no list or the list is empty.
    emit buttonsChanged(mode, viewList && viewList->count() > 0);
}

bool GlobalCameraControls::refuseForDiskLow()
{
    if (!m_state.diskLow)
        return false;
    // Without a view list, the message reports a limit of 0.
    emit recordingRefused(diskLowText(viewList ? viewList->stationConfig().folderFreeSpaceLimit : 0));
    return true;
}

void GlobalCameraControls::globalSwitchOn()
{
    setMode(1);
    if (CameraViewList *list = viewList)
        list->switchCameras(true, true);
}

void GlobalCameraControls::globalSwitchOff()
{
    setMode(0);
    if (CameraViewList *list = viewList)
        list->switchCameras(false, true);
    // Switching everything off also writes the events at once.
    if (eventRouter)
        eventRouter->saveNow();
}

void GlobalCameraControls::endRecordings()
{
    if (CameraViewList *list = viewList)
        list->endRecordings();
    // Only the recording modes fall back to 1; off stays off.
    if (m_state.globalMode == 2 || m_state.globalMode == 3)
        setMode(1);
}

void GlobalCameraControls::onSwitchAllClicked()
{
    if (m_state.globalMode == 0)
        globalSwitchOn();
    else
        globalSwitchOff();
}

void GlobalCameraControls::onRecordAllClicked()
{
    const uint8_t mode = m_state.globalMode;
    CameraViewList *list = viewList;
    // Modes 1 and 2 move to continuous recording and mode 3 returns to live; mode 0 ignores the
    // click.
    if (mode == 1 || mode == 2) {
        if (refuseForDiskLow())
            return;
        if (list)
            list->setCameraMode(CameraMode::ContinuousRecording, true);
        setMode(3);
    } else if (mode == 3) {
        if (list)
            list->setCameraMode(CameraMode::Live, true);
        setMode(1);
    }
}

void GlobalCameraControls::onMotionAllClicked()
{
    const uint8_t mode = m_state.globalMode;
    CameraViewList *list = viewList;
    if (mode == 1 || mode == 3) {
        if (refuseForDiskLow())
            return;
        if (list)
            list->setCameraMode(CameraMode::MotionRecording, true);
        setMode(2);
    } else if (mode == 2) {
        if (list)
            list->setCameraMode(CameraMode::Live, true);
        setMode(1);
    }
}

void GlobalCameraControls::updateButtons() { setMode(m_state.globalMode); }

void GlobalCameraControls::demoStart()
{
    globalSwitchOn();
    // After two seconds, each camera that is still on and configured for a recording mode has that
    // mode set on its pipeline. The timer is tied to this object, so it does not fire after the
    // object is gone.
    QTimer::singleShot(2000, this, [this] {
        CameraViewList *list = viewList;
        if (!list)
            return;
        for (int i = 0; i < list->count(); ++i) {
            CameraSlot *form = list->items(i);
            CameraPipeline *pipeline = form->pipeline();
            const CameraMode mode = form->configuration ? form->configuration->cameraMode : CameraMode::Off;
            if (!pipeline || !pipeline->switchedOn()
                || (mode != CameraMode::MotionRecording && mode != CameraMode::ContinuousRecording))
                continue;
            try {
                pipeline->setMode(mode);
            } catch (const std::exception &e) {
                emit logRecord(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            }
        }
    });
}

void GlobalCameraControls::showReplaySlider(bool shown)
{
    m_replaySliderShown = shown;
    emit replaySliderChanged(shown);
}

void GlobalCameraControls::onReplayClicked()
{
    m_state.lastReplayTouch = currentTime();
    if (viewList)
        viewList->toggleReplay();
    showReplaySlider(!m_replaySliderShown);
}

void GlobalCameraControls::onReplayMoved(int position)
{
    m_state.lastReplayTouch = currentTime();
    if (viewList)
        viewList->setReplayPosition(position);
}

void GlobalCameraControls::checkReplaySlider()
{
    // Both replay clicks and slider moves refresh lastReplayTouch, so the slider hides only after
    // kReplaySliderTimeoutSec seconds with neither.
    if (m_replaySliderShown && m_state.lastReplayTouch.msecsTo(currentTime()) > kReplaySliderTimeoutSec * 1000)
        showReplaySlider(false);
}

void GlobalCameraControls::onHeaderSizingClicked()
{
    m_state.smallHeader = !m_state.smallHeader;
    if (viewList)
        viewList->setCompactHeader(m_state.smallHeader);
    emit headerSizeChanged(m_state.smallHeader);
}
