#pragma once
// The view of one camera: its buttons, menu, labels and picture. The camera
// itself (connection, frames, detection, recording, events) is its
// CameraPipeline; the view drives it through the pipeline's methods and
// shows what its signals tell. Main thread only.

#include "pipeline/camera_pipeline.h"

#include <QGroupBox>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QMessageBox;
class QSlider;
class QToolButton;
class QWidget;
class CameraPicture;
class PanTiltPanel;
class CameraInfoWindow;

class CameraView : public QGroupBox {
    Q_OBJECT
public:
    // Index of a button's idle look; its active look follows it.
    static constexpr int kReplayIcon = 0, kRecordIcon = 2, kMotionIcon = 4, kOnOffIcon = 6, kPanTiltIcon = 11;

    static constexpr const char *kBusyReconfiguringText = "Busy re-configuring the camera, wait a moment, then retry";

    explicit CameraView(QWidget *parent = nullptr);
    ~CameraView() override;

    // Binds the configuration and makes the camera's pipeline (on the given
    // clock, empty for the system's). The camera is off afterwards.
    void initialize(CameraConfig *configuration, StationConfig *station, CameraPipeline::Clock clock = {});
    // Null before initialize.
    CameraPipeline *pipeline() const { return m_pipeline.get(); }
    // The pipeline's, plus what the view shows of the record.
    void applyConfiguration(CameraConfig *configuration, bool forceUpload);
    void prepareClose();
    void shutdown();

    // Quick track back: a camera that is on freezes its picture and can show
    // any of its last 100 received frames; it ends by itself 45 s after it
    // was last touched.
    static constexpr int kReplayTimeoutSec = 45;
    void toggleReplay();
    // index: a stored frame to show at once, or -1.
    void setReplay(bool on, int index);
    // Shows the stored frame at index (0 the oldest) while replaying.
    void showReplayFrame(int index);
    // The header strip with the menu button instead of the row of buttons.
    void setCompactHeader(bool compact);
    // Pan/tilt moves are sent at most this often; a release always.
    static constexpr int kPanTiltIntervalMs = 500;

    CameraMode mode() const { return m_pipeline ? m_pipeline->mode() : CameraMode::Off; }
    bool switchedOn() const { return m_pipeline && m_pipeline->switchedOn(); }
    QString recordingFileName() const { return m_pipeline ? m_pipeline->recordingFileName() : QString(); }
    CameraConfig *configuration() const { return m_config; }
    QString headerText() const;
    QImage displayedPicture() const;
    // The camera's information window: made on the first use of the
    // information button or menu entry, then shown again; none before.
    void showInfoWindow();
    CameraInfoWindow *infoWindow() const;

    // Selection, to the host (main thread).
    std::function<void(CameraView *, int cameraId)> onSelect;

    // Controls (objectName = the control's name in the station's design).
    QWidget *headerPanel = nullptr;
    QToolButton *menuButton = nullptr;
    QWidget *buttonPanel = nullptr;
    QToolButton *onOffButton = nullptr;
    QLabel *statusLabel = nullptr;
    QToolButton *panTiltButton = nullptr;
    QLabel *recordedTimeLabel = nullptr;
    QToolButton *recordButton = nullptr;
    QToolButton *motionButton = nullptr;
    QToolButton *replayButton = nullptr;
    QToolButton *infoButton = nullptr;
    QWidget *displayPanel = nullptr;
    CameraPicture *pictureArea = nullptr;
    QLabel *recordingMark = nullptr;
    QLabel *infoLabel = nullptr;
    QSlider *replaySlider = nullptr;
    PanTiltPanel *panTiltPanel = nullptr;
    QLabel *frameRateLabel = nullptr;
    QMenu *contextMenu = nullptr;
    QAction *onOffAction = nullptr;
    QAction *panTiltAction = nullptr;
    QAction *recordAction = nullptr;
    QAction *motionAction = nullptr;
    QAction *replayAction = nullptr;
    QAction *infoAction = nullptr;

    // The icon of an image-list index (idle at the tag, active at tag + 1).
    static QIcon imageListIcon(int index);
    // Icon index a mode button or menu entry currently shows.
    int iconIndexOf(const QObject *control) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class Button { OnOff, Record, Motion, Replay, PanTilt, Info };

    void createControls();
    void connectPipeline();
    void onButtonClick(Button button);
    void onSwitched(bool on);
    void onModeChanged(CameraMode mode);
    void onNoticeChanged(const QString &text, bool visible);
    void onTicked();
    void setIcon(QToolButton *button, QAction *entry, int tag, bool active);
    void setRecordMotionIdle();
    void enableCameraControls(bool on);
    void showInfoBox(const QString &text, QPointer<QMessageBox> *keep = nullptr);
    void showFrame(const QImage &frame);
    void updateHeader();
    void showPanTiltControls();
    void togglePanTiltPanel();
    void hidePanTiltPanel();
    void onPanTiltMoved(bool final);
    // Moving the host window by the header.
    bool dragByHeader(QEvent *event);
    // The look a header button shows when the mouse enters or leaves it.
    void hoverLook(QObject *button, bool entered);
    int cameraId() const;

    CameraConfig *m_config = nullptr;
    std::unique_ptr<CameraPipeline> m_pipeline;
    int64_t m_replayTouchMs = 0;
    QPoint m_headerPress; // where the header drag began, in the header's coordinates
    QPointer<QMessageBox> m_codecBox;
    QPointer<CameraInfoWindow> m_infoWindow;
};
