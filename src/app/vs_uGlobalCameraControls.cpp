/*
 * Carries out the title bar's all-camera commands and routes each new camera event. The global
 * mode in the main window's state (0 off, 1 live, 2 motion, 3 continuous) drives the camera list
 * calls, and SetMode sets the three buttons' looks, hints and enabled states from it. Recording
 * commands are refused while disk space is low. A new event goes to the event list, the saver, the
 * count label and the events window, and a motion event also goes to the mail and FTP queues, each
 * only when present.
 */
#include "app/vs_uGlobalCameraControls.h"

#include "app/vs_frmMain.h"
#include "app/vs_uTitleBarControls.h"
#include "events/event_store_saver.h"
#include "events/vs_uEmailThread.h"
#include "events/vs_uFtpThread.h"
#include "views/vs_uCameraFormList.h"

#include <QMessageBox>
#include <QTimer>

#include "views/vs_fraCamera.h"

// Dereferences the three title bar buttons, so the title bar must be built before this object; the
// main window owns it as a QObject child.
TGlobalCameraControls::TGlobalCameraControls(TfrmMain &main) : QObject(&main), m_main(main)
{
    setObjectName(QStringLiteral("GlobalCameraControls"));
    connect(m_main.btnOnOff, &QToolButton::clicked, this, &TGlobalCameraControls::btnOnOffClick);
    connect(m_main.btnRecordAll, &QToolButton::clicked, this, &TGlobalCameraControls::btnRecordAllClick);
    connect(m_main.btnMotionAll, &QToolButton::clicked, this, &TGlobalCameraControls::btnMotionAllClick);
}

QString TGlobalCameraControls::DiskLowText(int limitGB)
{
    return QStringLiteral("Disk space below specified threshold of %1GB\r\n\r\nAll recording disabled.").arg(limitGB);
}

void TGlobalCameraControls::SetMode(uint8_t mode)
{
    m_main.State().GlobalMode = mode;
    // Any mode but 0 counts as on: mode 3, for example, lights On/Off and Record all, enables both
    // recording buttons and leaves Motion all inactive.
    const bool on = mode != 0;
    m_main.btnOnOff->SetActiveLook(on);
    m_main.btnOnOff->SetHint(on ? QStringLiteral("Switch all Off") : QStringLiteral("Switch all On"));
    m_main.btnRecordAll->setEnabled(on);
    m_main.btnMotionAll->setEnabled(on);
    m_main.btnRecordAll->SetActiveLook(mode == 3);
    m_main.btnRecordAll->SetHint(mode == 3 ? QStringLiteral("Record all Off") : QStringLiteral("Record all On"));
    m_main.btnMotionAll->SetActiveLook(mode == 2);
    m_main.btnMotionAll->SetHint(mode == 2 ? QStringLiteral("Motion Sensing all Off")
                                           : QStringLiteral("Motion Sensing all On"));
}

bool TGlobalCameraControls::RefuseForDiskLow()
{
    if (!m_main.State().DiskLow)
        return false;
    // A warning already on screen is reused, so repeated clicks do not stack boxes; the command is
    // still refused.
    if (m_diskLowBox && m_diskLowBox->isVisible())
        return true;
    const int limit = m_main.CameraFormList() ? m_main.CameraFormList()->CameraConfigList().FolderFreeSpaceLimit : 0;
    // Window-modal without a nested event loop: the cameras keep running.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("uOculant"), DiskLowText(limit),
                                QMessageBox::Ok, &m_main);
    box->setObjectName(QStringLiteral("DiskLowWarning"));
    // The box deletes itself when closed; the QPointer then reads null, and the next refusal opens
    // a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    m_diskLowBox = box;
    return true;
}

void TGlobalCameraControls::GlobalSwitchOn()
{
    SetMode(1);
    if (TCameraFormList *list = m_main.CameraFormList())
        list->SwitchCameras(true, true);
}

void TGlobalCameraControls::GlobalSwitchOff()
{
    SetMode(0);
    if (TCameraFormList *list = m_main.CameraFormList())
        list->SwitchCameras(false, true);
    // Switching off saves the events at once, through the saver when there is one, otherwise
    // straight from the list.
    if (EventSaver)
        EventSaver->saveNow();
    else if (EventList)
        EventList->Save();
}

void TGlobalCameraControls::EndRecordings()
{
    if (TCameraFormList *list = m_main.CameraFormList())
        list->EndRecordings();
    // Only the recording modes fall back to Live View; off stays off.
    if (m_main.State().GlobalMode == 2 || m_main.State().GlobalMode == 3)
        SetMode(1);
}

void TGlobalCameraControls::btnOnOffClick()
{
    if (m_main.State().GlobalMode == 0)
        GlobalSwitchOn();
    else
        GlobalSwitchOff();
}

void TGlobalCameraControls::btnRecordAllClick()
{
    const uint8_t mode = m_main.State().GlobalMode;
    TCameraFormList *list = m_main.CameraFormList();
    // Live View or motion recording moves to continuous, continuous returns to Live View, and off
    // does nothing.
    if (mode == 1 || mode == 2) {
        if (RefuseForDiskLow())
            return;
        if (list)
            list->SetCameraMode(cmContinuousRecording, true);
        SetMode(3);
    } else if (mode == 3) {
        if (list)
            list->SetCameraMode(cmLiveView, true);
        SetMode(1);
    }
}

void TGlobalCameraControls::btnMotionAllClick()
{
    const uint8_t mode = m_main.State().GlobalMode;
    TCameraFormList *list = m_main.CameraFormList();
    // Mirrors the record button: Live View or continuous moves to motion, and motion returns to
    // Live View.
    if (mode == 1 || mode == 3) {
        if (RefuseForDiskLow())
            return;
        if (list)
            list->SetCameraMode(cmMotionRecording, true);
        SetMode(2);
    } else if (mode == 2) {
        if (list)
            list->SetCameraMode(cmLiveView, true);
        SetMode(1);
    }
}

void TGlobalCameraControls::UpdateButtons()
{
    TCameraFormList *list = m_main.CameraFormList();
    // With no camera views, all three buttons are disabled whatever the mode.
    if (!list || list->Count() == 0) {
        m_main.btnOnOff->setEnabled(false);
        m_main.btnRecordAll->setEnabled(false);
        m_main.btnMotionAll->setEnabled(false);
        return;
    }
    m_main.btnOnOff->setEnabled(true);
    // Reapplying the stored mode also sets the enabled state of the two recording buttons.
    SetMode(m_main.State().GlobalMode);
}

void TGlobalCameraControls::ShowEventCount()
{
    m_main.lblNewEvents->setText(QStringLiteral("New Events (%1)").arg(EventList ? EventList->Count() : 0));
}

void TGlobalCameraControls::NewEvent(std::unique_ptr<TCameraEvent> event)
{
    if (!event)
        return;
    if (EventList)
        EventList->Append(*event);
    if (EventSaver)
        EventSaver->scheduleSave();
    ShowEventCount();
    if (AddToEventsWindow) {
        // A failing events window is ignored, so the mail and FTP steps still run.
        try {
            AddToEventsWindow(*event);
        } catch (...) {
        }
    }
    // Only motion detections are mailed or uploaded.
    if (event->EventType != TCameraEventType::MotionDetected || !m_main.CameraFormList())
        return;
    const TCameraConfigList &config = m_main.CameraFormList()->CameraConfigList();
    // A failed mail skips the upload; neither failure reaches the operator.
    try {
        if (config.EmailEnabled && EmailThread)
            EmailThread->Queue(*event);
        if (config.FtpEnabled && FtpThread)
            FtpThread->Queue(event->ImageFile);
    } catch (...) {
    }
}

void TGlobalCameraControls::DemoStart()
{
    GlobalSwitchOn();
    // The recording modes are set 2000 ms after every camera is switched to Live View.
    QTimer::singleShot(2000, this, [this] {
        TCameraFormList *list = m_main.CameraFormList();
        if (!list)
            return;
        for (int i = 0; i < list->Count(); ++i) {
            TCameraForm *form = list->Items(i);
            TfraCamera *view = form->View();
            const TCameraMode mode = form->Configuration ? form->Configuration->CameraMode : cmOff;
            // Skips views that are missing or still off, and cameras whose configuration names no
            // recording mode.
            if (!view || !view->SwitchedOn() || (mode != cmMotionRecording && mode != cmContinuousRecording))
                continue;
            try {
                view->SetMode(mode);
                // The form records the mode the view reports after the change.
                form->Mode = view->Mode();
            } catch (const std::exception &e) {
                // A failing camera is logged, and the loop goes on to the next one.
                m_main.Log().Add(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            }
        }
    });
}
