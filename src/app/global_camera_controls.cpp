#include "app/global_camera_controls.h"

#include "app/event_router.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "views/camera_view_list.h"

#include <QMessageBox>
#include <QTimer>

#include "views/camera_view.h"

GlobalCameraControls::GlobalCameraControls(MainWindow &main) : QObject(&main), m_main(main)
{
    setObjectName(QStringLiteral("GlobalCameraControls"));
    connect(m_main.switchAllButton, &QToolButton::clicked, this, &GlobalCameraControls::onSwitchAllClicked);
    connect(m_main.recordAllButton, &QToolButton::clicked, this, &GlobalCameraControls::onRecordAllClicked);
    connect(m_main.motionAllButton, &QToolButton::clicked, this, &GlobalCameraControls::onMotionAllClicked);
}

QString GlobalCameraControls::diskLowText(int limitGB)
{
    return QStringLiteral("Disk space below specified threshold of %1GB\r\n\r\nAll recording disabled.").arg(limitGB);
}

void GlobalCameraControls::setMode(uint8_t mode)
{
    m_main.state().globalMode = mode;
    const bool on = mode != 0;
    m_main.switchAllButton->setActiveLook(on);
    m_main.switchAllButton->setHint(on ? QStringLiteral("Switch all Off") : QStringLiteral("Switch all On"));
    m_main.recordAllButton->setEnabled(on);
    m_main.motionAllButton->setEnabled(on);
    m_main.recordAllButton->setActiveLook(mode == 3);
    m_main.recordAllButton->setHint(mode == 3 ? QStringLiteral("Record all Off") : QStringLiteral("Record all On"));
    m_main.motionAllButton->setActiveLook(mode == 2);
    m_main.motionAllButton->setHint(
        mode == 2 ? QStringLiteral("Motion Sensing all Off") : QStringLiteral("Motion Sensing all On"));
}

bool GlobalCameraControls::refuseForDiskLow()
{
    if (!m_main.state().diskLow)
        return false;
    if (m_diskLowBox && m_diskLowBox->isVisible())
        return true;
    const int limit = m_main.viewList() ? m_main.viewList()->stationConfig().folderFreeSpaceLimit : 0;
    // Window-modal without a nested event loop: the cameras keep running.
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("uOculant"), diskLowText(limit), QMessageBox::Ok, &m_main);
    box->setObjectName(QStringLiteral("DiskLowWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    m_diskLowBox = box;
    return true;
}

void GlobalCameraControls::globalSwitchOn()
{
    setMode(1);
    if (CameraViewList *list = m_main.viewList())
        list->switchCameras(true, true);
}

void GlobalCameraControls::globalSwitchOff()
{
    setMode(0);
    if (CameraViewList *list = m_main.viewList())
        list->switchCameras(false, true);
    if (eventRouter)
        eventRouter->saveNow();
}

void GlobalCameraControls::endRecordings()
{
    if (CameraViewList *list = m_main.viewList())
        list->endRecordings();
    if (m_main.state().globalMode == 2 || m_main.state().globalMode == 3)
        setMode(1);
}

void GlobalCameraControls::onSwitchAllClicked()
{
    if (m_main.state().globalMode == 0)
        globalSwitchOn();
    else
        globalSwitchOff();
}

void GlobalCameraControls::onRecordAllClicked()
{
    const uint8_t mode = m_main.state().globalMode;
    CameraViewList *list = m_main.viewList();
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
    const uint8_t mode = m_main.state().globalMode;
    CameraViewList *list = m_main.viewList();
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

void GlobalCameraControls::updateButtons()
{
    CameraViewList *list = m_main.viewList();
    if (!list || list->count() == 0) {
        m_main.switchAllButton->setEnabled(false);
        m_main.recordAllButton->setEnabled(false);
        m_main.motionAllButton->setEnabled(false);
        return;
    }
    m_main.switchAllButton->setEnabled(true);
    setMode(m_main.state().globalMode);
}

void GlobalCameraControls::demoStart()
{
    globalSwitchOn();
    QTimer::singleShot(2000, this, [this] {
        CameraViewList *list = m_main.viewList();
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
                m_main.log().add(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            }
        }
    });
}
