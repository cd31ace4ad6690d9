#pragma once
// The view of one camera: switches it on and off, keeps its mode, shows the
// live picture, records, watches the connection and reports mode changes and
// camera events to its host.
//
// Threads: frameDecoded runs on the camera's stream thread and hands the
// decoded frame over under m_frameLock; the stream thread then waits inside
// notifyFrameReady while frameArrived handles the frame on the main thread.
// Everything else belongs to the main thread.

#include "common/byte_buffer.h"
#include "config/station_config.h"
#include "events/event_store.h"
#include "motion/motion_detector.h"

#include <QDateTime>
#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QMenu;
class QAction;
class QMessageBox;
class QSlider;
class QTimer;
class QToolButton;
class QWidget;
class FrameExtractor;
class ConnectionThread;
class HttpClient;
class MotionDetector;
class ReplayStore;
class PreMotionBuffer;
class AviRecorder;
class JpegDecoder;
class FrameOverlay;
class CameraPicture;

class CameraView : public QGroupBox {
    Q_OBJECT
public:
    // Idle icon indexes of the view's image list; the active icon follows.
    // Index of a button's idle look; its active look follows it.
    static constexpr int kReplayIcon = 0, kRecordIcon = 2, kMotionIcon = 4, kOnOffIcon = 6, kPanTiltIcon = 11;

    static constexpr const char *kCodecNotSetText = "Camera codec has not been set, recording will be disabled!";
    static constexpr const char *kNoCompressionText =
        "Recording cannot be initiated, the general options compression setting has\r"
        "been set to \"No Compression\". To enable recording change the compression setting.";
    static constexpr const char *kBusyReconfiguringText = "Busy re-configuring the camera, wait a moment, then retry";
    static constexpr const char *kCheckConnectionText = "Check Camera\r\nCheck Connection\r\nCheck Cable or WiFi Link";
    static constexpr const char *kSendingConfigurationText = "Sending new configuration data...";
    static constexpr const char *kUploadFailedText = "Configuration upload to camera failed";

    explicit CameraView(QWidget *parent = nullptr);
    ~CameraView() override;

    // Binds the configuration and creates the threads, extractor, detector
    // and buffers. The camera is off afterwards.
    void initialize(CameraConfig *configuration, StationConfig *configurationList);
    void switchCamera(bool on, bool quiet);
    void setMode(CameraMode mode); // may throw RecorderError from opening the recorder
    void stopCamera();
    bool isBusy() const;
    void applyConfiguration(CameraConfig *configuration, bool forceUpload);
    void applyProxy(bool use);
    bool setDiskLow(bool diskLow);
    bool recordingAllowed() const { return !m_diskLow; }
    void prepareClose();
    void shutdown();

    // Recording. openRecorder's errors name the camera, the file and the
    // system's reason, ready for the log.
    void openRecorder(const QString &fileName, const QImage &frame);
    void closeRecorder();
    QString newRecordingFileName();
    void rollRecordingFile();
    // In a recording mode without a file (a roll that failed): opens one.
    void reopenLostRecording();
    QString recordingFileName() const;
    void drawOverlay(QImage &frame, const QDateTime &now);
    // The mode, and whether the stream thread samples frames for it.
    void storeMode(CameraMode mode);

    // Camera commands.
    void uploadConfiguration();
    void sendPanTilt(double horizontalPercent, double verticalPercent);
    void uploadDone(const QString &response);
    void checkUploadTimeout();

    // Surface operations whose behaviour comes later; they are safe to call.
    void toggleReplay();
    void showReplayFrame(int index);
    void setCompactHeader(bool compact);

    // The once-a-second work; public so a test can drive time.
    void onTick();
    void checkMotionEvent();
    void checkDayChange();
    void updateStatus();
    void checkConnection();
    void checkRecordingAllowed();

    // The frame path.
    // Stream thread: takes the frame over; the stream thread then waits in
    // notifyFrameReady while frameArrived handles it.
    void frameDecoded(QImage frame, const uint8_t *jpeg, int64_t size);
    void frameArrived(); // main thread
    // A decoded frame handed over and handled on the main thread at once
    // (frames that do not come from the stream thread: tests, tools).
    void frameReceived(const QImage &bitmap, const QByteArray &jpeg);
    void motionDetected();
    void noMotionDetected();

    // State for the view list and the windows.
    CameraMode mode() const { return m_mode; }
    bool switchedOn() const { return m_switchedOn; }
    bool replayOn() const { return m_replay; }
    bool diskLow() const { return m_diskLow; }
    bool closing() const { return m_closing; }
    bool busyReconfiguring() const { return m_busyReconfiguring; }
    bool motionActive() const { return m_motionActive; }
    int frameRate() const { return m_frameRate; }
    int64_t frameCounter() const { return m_frameCounter; }
    int reconnectionAttempts() const { return m_reconnectionAttempts; }
    // Frames cut from the stream since the view was created (any thread).
    int64_t framesFound() const;
    int32_t recordedFrameCount() const { return m_recordedFrames; }
    const QImage &currentFrame() const { return m_currentFrame; }
    CameraConfig *configuration() const { return m_config; }
    AviRecorder *recorder() const { return m_recorder.get(); }
    HttpClient *streamClient() const { return m_streamClient.get(); }
    HttpClient *commandClient() const { return m_commandClient.get(); }
    QString headerText() const;
    QImage displayedPicture() const;

    // Wall clock of the view, empty for the system's; a test sets it (it is
    // read on the stream thread too, so it must be thread-safe).
    std::function<QDateTime()> now;
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTime(); }
    // Seconds without a frame before the watchdog reconnects, and before an
    // upload counts as failed.
    int connectionTimeoutSec = 15;
    int uploadTimeoutSec = 15;

    // Notifications to the host (main thread).
    std::function<void(CameraView *, int cameraId)> onSelect;
    std::function<void(CameraView *, CameraMode)> onModeChanged;
    std::function<void(std::unique_ptr<CameraEvent>)> onCameraEvent; // receiver owns the event
    std::function<void(const QString &title, const QString &text)> onLog;

    // Controls (objectName = member name).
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
    QWidget *panTiltPanel = nullptr;
    QLabel *frameRateLabel = nullptr;
    QMenu *contextMenu = nullptr;
    QAction *onOffAction = nullptr;
    QAction *panTiltAction = nullptr;
    QAction *recordAction = nullptr;
    QAction *motionAction = nullptr;
    QAction *replayAction = nullptr;
    QAction *infoAction = nullptr;
    QTimer *tickTimer = nullptr;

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
    void onButtonClick(Button button);
    void setIcon(QToolButton *button, QAction *entry, int tag, bool active);
    void setRecordMotionIdle();
    void enableCameraControls(bool on);
    void raiseEvent(CameraEventType type);
    void showInfoBox(const QString &text, QPointer<QMessageBox> *keep = nullptr);
    void showFrame(const QImage &frame);
    // Before the first frame goes into a file: the file takes its size.
    void fitEmptyRecording(const QImage &frame);
    // openRecorder without the camera and file added to the recorder's errors.
    void startRecorder(const QString &fileName, const QImage &frame);
    void clearPicture();
    void applyFont();
    void applyCredentials();
    void updateHeader();
    void clearNotifications();
    void log(const QString &title, const QString &text);
    // Without a time zone: the stream thread reads it per frame, and local
    // time there would race with the main thread's time zone reads.
    int64_t nowMs() const { return now ? now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }
    int cameraId() const;

    CameraConfig *m_config = nullptr;
    StationConfig *m_stationConfig = nullptr;

    // Owned objects; the HTTP clients outlive the threads that use them
    // (declared first, destroyed last).
    std::shared_ptr<HttpClient> m_streamClient;
    std::shared_ptr<HttpClient> m_commandClient;
    std::unique_ptr<FrameExtractor> m_extractor;
    std::unique_ptr<ConnectionThread> m_streamThread;
    std::unique_ptr<ConnectionThread> m_commandThread;
    std::unique_ptr<MotionDetector> m_detector;
    std::unique_ptr<PreMotionBuffer> m_motionFrames;
    std::unique_ptr<AviRecorder> m_recorder;
    std::unique_ptr<ReplayStore> m_replayStore;
    std::unique_ptr<JpegDecoder> m_replayDecoder;

    std::unique_ptr<FrameOverlay> m_overlay;

    // --- Guarded by m_frameLock: the stream thread's hand-over to frameArrived.
    std::mutex m_frameLock;
    QImage m_pendingFrame;
    ByteBuffer m_jpegCopy; // the JPEG bytes of the frame being handled
    CellSampler m_pendingSample; // the pending frame's motion sums, when sampled
    bool m_framePending = false;

    // Whether the stream thread samples frames for the detector: set by the
    // main thread with the mode, read by the stream thread.
    std::atomic<bool> m_sampleFrames{false};

    // Written by the stream thread, read by the watchdog: one atomic value.
    std::atomic<int64_t> m_lastFrameMs{0};

    // --- Main thread only.
    QImage m_currentFrame;
    CellSampler m_currentSample;
    bool m_switchedOn = false;
    CameraMode m_mode = CameraMode::Off;
    bool m_replay = false;
    bool m_closing = false;
    bool m_busyReconfiguring = false;
    bool m_diskLow = false;
    bool m_motionActive = false;
    bool m_motionSeen = false;
    bool m_motionEventArmed = true;
    bool m_compact = false;
    int64_t m_frameCounter = 0;
    int m_reconnectionAttempts = 0;
    int32_t m_recordedFrames = 0;
    QString m_lostRecordingError; // last logged reason a lost file could not be reopened
    int64_t m_lastFramesFound = 0;
    int m_frameRate = 0;
    int64_t m_motionGraceStartMs = 0;
    int64_t m_motionModeStartMs = 0;
    int64_t m_lastMotionCheckMs = 0;
    int64_t m_uploadStartMs = 0;
    int64_t m_replayTouchMs = 0;
    QDate m_day;
    QString m_proxyServer, m_proxyUser, m_proxyPassword;
    int m_proxyPort = 0;
    QPointer<QMessageBox> m_codecBox;
};
