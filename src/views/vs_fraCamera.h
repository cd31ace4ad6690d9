#pragma once
// The view of one camera: switches it on and off, keeps its mode, shows the
// live picture, records, watches the connection and reports mode changes and
// camera events to its host.
//
// Threads: FrameDecoded runs on the camera's stream thread and hands the
// decoded frame over under m_frameLock; the stream thread then waits inside
// NotifyFrameReady while FrameArrived handles the frame on the main thread.
// Everything else belongs to the main thread.

#include "camera/uMemoryStreamChunking.h"
#include "config/vs_uCameraConfig.h"
#include "events/vs_uCameraEvent.h"
#include "motion/vs_uMotionDetection.h"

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
class TCameraStreamProcessing;
class TCameraThread;
class THttpClient;
class TMED;
class TMemoryStreamList;
class TMotionFrameList;
class TVideoRecorder;
class TKqJpegImage;
class TOverlay;

// The picture area's image: drawn from the top left, at its natural size or
// scaled to fit with its aspect ratio kept.
class QPainter;

class TCameraPicture : public QWidget {
    Q_OBJECT
public:
    explicit TCameraPicture(QWidget *parent);
    void SetPicture(const QImage &picture);
    // Shows a frame as the motion detector's working image would show it,
    // without that copy of the frame: the tint is applied, and the pixels
    // kept by KeepUnderOverlay put back, while the part on screen is
    // converted. KeepUnderOverlay runs before the overlays are drawn into
    // the frame, SetTintedPicture after.
    void KeepUnderOverlay(const QImage &frame, const QRect &area);
    void SetTintedPicture(const QImage &frame, const TMotionTint &tint);
    void Clear();
    // The picture as shown.
    QImage Picture() const;
    void SetStretch(bool stretch);
    bool Stretch() const { return m_stretch; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool PaintIntoBackingStore(QPainter &painter, const QRect &shown) const;
    // Pixels x .. x + count - 1 of row y as shown (RGB888).
    const uchar *ShownRow(int y, int x, int count) const;

    QImage m_picture;
    bool m_stretch = false;
    bool m_tinted = false;
    TMotionTint m_tint;
    QImage m_under;           // frame pixels under the overlays, at m_underArea
    QRect m_underArea;
    QImage m_pendingUnder;    // kept for the tinted picture that comes next
    QRect m_pendingUnderArea;
    mutable std::vector<uchar> m_row; // a shown row that differs from the frame's
};

class TfraCamera : public QGroupBox {
    Q_OBJECT
public:
    // Idle icon indexes of the view's image list; the active icon follows.
    enum TIconIndex { iiReplay = 0, iiRecord = 2, iiMotion = 4, iiOnOff = 6, iiPanTilt = 11 };

    static constexpr const char *CodecNotSetText =
        "Camera codec has not been set, recording will be disabled!";
    static constexpr const char *NoCompressionText =
        "Recording cannot be initiated, the general options compression setting has\r"
        "been set to \"No Compression\". To enable recording change the compression setting.";
    static constexpr const char *BusyReconfiguringText =
        "Busy re-configuring the camera, wait a moment, then retry";
    static constexpr const char *CheckConnectionText =
        "Check Camera\r\nCheck Connection\r\nCheck Cable or WiFi Link";
    static constexpr const char *SendingConfigurationText = "Sending new configuration data...";
    static constexpr const char *UploadFailedText = "Configuration upload to camera failed";

    explicit TfraCamera(QWidget *parent = nullptr);
    ~TfraCamera() override;

    // Binds the configuration and creates the threads, extractor, detector
    // and buffers. The camera is off afterwards.
    void Initialize(TCameraConfig *configuration, TCameraConfigList *configurationList);
    void SwitchCamera(bool on, bool quiet);
    void SetMode(TCameraMode mode); // may throw ERecorderError from opening the recorder
    void StopCamera();
    bool IsBusy() const;
    void ApplyConfiguration(TCameraConfig *configuration, bool forceUpload);
    void ApplyProxy(bool use);
    bool SetDiskLow(bool diskLow);
    bool RecordingAllowed() const { return !m_diskLow; }
    void PrepareClose();
    void Shutdown();

    // Recording. OpenRecorder's errors name the camera, the file and the
    // system's reason, ready for the log.
    void OpenRecorder(const QString &fileName, const QImage &frame);
    void CloseRecorder();
    QString NewRecordingFileName();
    void RollRecordingFile();
    // In a recording mode without a file (a roll that failed): opens one.
    void ReopenLostRecording();
    QString RecordingFileName() const;
    void DrawOverlay(QImage &frame, const QDateTime &now);
    // The mode, and whether the stream thread samples frames for it.
    void StoreMode(TCameraMode mode);

    // Camera commands.
    void UploadConfiguration();
    void SendPanTilt(double horizontalPercent, double verticalPercent);
    void UploadDone(const QString &response);
    void CheckUploadTimeout();

    // Surface operations whose behaviour comes later; they are safe to call.
    void ToggleReplay();
    void ShowReplayFrame(int index);
    void SetCompactHeader(bool compact);

    // The once-a-second work (Timer1); public so a test can drive time.
    void Timer1Timer();
    void CheckMotionEvent();
    void CheckDayChange();
    void UpdateStatus();
    void CheckConnection();
    void CheckRecordingAllowed();

    // The frame path.
    // Stream thread: takes the frame over; the stream thread then waits in
    // NotifyFrameReady while FrameArrived handles it.
    void FrameDecoded(QImage frame, const uint8_t *jpeg, int64_t size);
    void FrameArrived();                                              // main thread
    // A decoded frame handed over and handled on the main thread at once
    // (frames that do not come from the stream thread: tests, tools).
    void FrameReceived(const QImage &bitmap, const QByteArray &jpeg);
    void MotionDetected();
    void NoMotionDetected();

    // State for the view list and the windows.
    TCameraMode Mode() const { return m_mode; }
    bool SwitchedOn() const { return m_switchedOn; }
    bool ReplayOn() const { return m_replay; }
    bool DiskLow() const { return m_diskLow; }
    bool Closing() const { return m_closing; }
    bool BusyReconfiguring() const { return m_busyReconfiguring; }
    bool MotionActive() const { return m_motionActive; }
    int FrameRate() const { return m_frameRate; }
    int64_t FrameCounter() const { return m_frameCounter; }
    int ReconnectionAttempts() const { return m_reconnectionAttempts; }
    // Frames cut from the stream since the view was created (any thread).
    int64_t FramesFound() const;
    int32_t RecordedFrameCount() const { return m_recordedFrames; }
    const QImage &CurrentFrame() const { return m_currentFrame; }
    TCameraConfig *Configuration() const { return m_config; }
    TVideoRecorder *Recorder() const { return m_recorder.get(); }
    THttpClient *StreamClient() const { return m_http1a.get(); }
    THttpClient *CommandClient() const { return m_http2.get(); }
    QString HeaderText() const;
    QImage DisplayedPicture() const;

    // Wall clock of the view, empty for the system's; a test sets it (it is
    // read on the stream thread too, so it must be thread-safe).
    std::function<QDateTime()> Now;
    QDateTime CurrentTime() const { return Now ? Now() : QDateTime::currentDateTime(); }
    // Seconds without a frame before the watchdog reconnects, and before an
    // upload counts as failed.
    int ConnectionTimeoutSec = 15;
    int UploadTimeoutSec = 15;

    // Notifications to the host (main thread).
    std::function<void(TfraCamera *, int cameraId)> OnSelect;
    std::function<void(TfraCamera *, TCameraMode)> OnModeChanged;
    std::function<void(std::unique_ptr<TCameraEvent>)> OnCameraEvent; // receiver owns the event
    std::function<void(const QString &title, const QString &text)> OnLog;

    // Controls (objectName = member name).
    QWidget *pnlPopup = nullptr;
    QToolButton *btnPopup = nullptr;
    QWidget *pnlButtons = nullptr;
    QToolButton *btnModeOn = nullptr;
    QLabel *lblStatus = nullptr;
    QToolButton *btnModePanTilt = nullptr;
    QLabel *lblRecTime = nullptr;
    QToolButton *btnModeRecord = nullptr;
    QToolButton *btnModeMotion = nullptr;
    QToolButton *btnModeReplay = nullptr;
    QToolButton *btnInfo = nullptr;
    QWidget *pnlDisplay = nullptr;
    TCameraPicture *Image321 = nullptr;
    QLabel *imgRec = nullptr;
    QLabel *lblInfo = nullptr;
    QSlider *tbPlayBack2 = nullptr;
    QWidget *pnlPanTilt = nullptr;
    QLabel *lblFramerate = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *mnuOnOff = nullptr;
    QAction *mnuPanTilt = nullptr;
    QAction *mnuRecord = nullptr;
    QAction *mnuMotion = nullptr;
    QAction *mnuReplay = nullptr;
    QAction *mnuInfo = nullptr;
    QTimer *Timer1 = nullptr;

    // The icon of an image-list index (idle at the tag, active at tag + 1).
    static QIcon ImageListIcon(int index);
    // Icon index a mode button or menu entry currently shows.
    int IconIndexOf(const QObject *control) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum TButton { bOnOff, bRecord, bMotion, bReplay, bPanTilt, bInfo };

    void CreateControls();
    void OnButtonClick(TButton button);
    void SetIcon(QToolButton *button, QAction *entry, int tag, bool active);
    void SetRecordMotionIdle();
    void EnableCameraControls(bool on);
    void RaiseEvent(TCameraEventType type);
    void ShowInfoBox(const QString &text, QPointer<QMessageBox> *keep = nullptr);
    void ShowFrame(const QImage &frame);
    // Before the first frame goes into a file: the file takes its size.
    void FitEmptyRecording(const QImage &frame);
    // OpenRecorder without the camera and file added to the recorder's errors.
    void StartRecorder(const QString &fileName, const QImage &frame);
    void ClearPicture();
    void ApplyFont();
    void UpdateHeader();
    void ClearNotifications();
    void Log(const QString &title, const QString &text);
    // Without a time zone: the stream thread reads it per frame, and local
    // time there would race with the main thread's time zone reads.
    int64_t NowMs() const { return Now ? Now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }
    int CameraID() const;

    TCameraConfig *m_config = nullptr;
    TCameraConfigList *m_configList = nullptr;

    // Owned objects; the HTTP clients outlive the threads that use them
    // (declared first, destroyed last).
    std::shared_ptr<THttpClient> m_http1a;
    std::shared_ptr<THttpClient> m_http2;
    std::unique_ptr<TCameraStreamProcessing> m_extractor;
    std::unique_ptr<TCameraThread> m_streamThread;
    std::unique_ptr<TCameraThread> m_commandThread;
    std::unique_ptr<TMED> m_detector;
    std::unique_ptr<TMotionFrameList> m_motionFrames;
    std::unique_ptr<TVideoRecorder> m_recorder;
    std::unique_ptr<TMemoryStreamList> m_replayStore;
    std::unique_ptr<TKqJpegImage> m_replayDecoder;

    std::unique_ptr<TOverlay> m_overlay;

    // --- Guarded by m_frameLock: the stream thread's hand-over to FrameArrived.
    std::mutex m_frameLock;
    QImage m_pendingFrame;
    TMemoryStream m_jpegCopy; // the JPEG bytes of the frame being handled
    TMotionSample m_pendingSample; // the pending frame's motion sums, when sampled
    bool m_framePending = false;

    // Whether the stream thread samples frames for the detector: set by the
    // main thread with the mode, read by the stream thread.
    std::atomic<bool> m_sampleFrames{false};

    // Written by the stream thread, read by the watchdog: one atomic value.
    std::atomic<int64_t> m_lastFrameMs{0};

    // --- Main thread only.
    QImage m_currentFrame;
    TMotionSample m_currentSample;
    bool m_switchedOn = false;
    TCameraMode m_mode = cmOff;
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
