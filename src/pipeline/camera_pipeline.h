#pragma once
// One camera's whole pipeline, without widgets: its HTTP clients and
// connection threads, the frame extractor, the motion detector, the
// pre-motion buffer, the replay store, the recorder and its file's life
// (open, day roll, reopening a lost file, fitting the first frame, close),
// the watchdog, the motion timing and the camera commands. A view (or a tool,
// or a test) drives it through the methods below and hears from it through
// its signals, all on the main thread.
//
// Threads: frameDecoded runs on the stream thread and hands the decoded
// frame over under m_frameLock; the stream thread then waits inside
// notifyFrameReady while frameArrived handles the frame on the main thread.
// Everything else belongs to the main thread.

#include "camera/camera_frame.h"
#include "config/camera_config.h"
#include "events/camera_event.h"
#include "media/jpeg.h"
#include "motion/cell_sampler.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class AviRecorder;
class ConnectionThread;
class FrameExtractor;
class FrameOverlay;
class HttpClient;
class MotionDetector;
class MotionTint;
class PreMotionBuffer;
class RecorderError;
class ReplayStore;
class StationConfig;

class CameraPipeline : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kCodecNotSetText = "Camera codec has not been set, recording will be disabled!";
    static constexpr const char *kNoCompressionText =
        "Recording cannot be initiated, the general options compression setting has\r"
        "been set to \"No Compression\". To enable recording change the compression setting.";
    static constexpr const char *kCheckConnectionText = "Check Camera\r\nCheck Connection\r\nCheck Cable or WiFi Link";
    static constexpr const char *kSendingConfigurationText = "Sending new configuration data...";
    static constexpr const char *kUploadFailedText = "Configuration upload to camera failed";

    using Clock = std::function<QDateTime()>;

    // Both records outlive the pipeline. The camera is off afterwards and the
    // threads wait for work. clock: the wall clock, empty for the system's.
    CameraPipeline(CameraConfig *configuration, StationConfig *station, Clock clock = {}, QObject *parent = nullptr);
    ~CameraPipeline() override;
    CameraPipeline(const CameraPipeline &) = delete;
    CameraPipeline &operator=(const CameraPipeline &) = delete;

    // Read on the stream thread too, so it must be thread-safe; a test may
    // change it between frames.
    Clock now;
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTime(); }
    // Without a time zone: the stream thread reads it per frame, and local
    // time there would race with the main thread's time zone reads.
    int64_t nowMs() const { return now ? now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }
    // Seconds without a frame before the watchdog reconnects, and before an
    // upload counts as failed.
    int connectionTimeoutSec = 15;
    int uploadTimeoutSec = 15;
    // A stream that ends by itself is opened again at once, then after
    // longer and longer pauses while it keeps ending without a frame. A
    // diagnosis of one connection turns this off.
    bool reopenEndedStreams = true;

    void switchCamera(bool on, bool quiet);
    void setMode(CameraMode mode); // may throw RecorderError from opening the recorder
    void stopCamera();
    bool isBusy() const;
    // Takes up a changed record (or the same one edited); forceUpload
    // switches the camera off and sends it its new settings.
    void applyConfiguration(CameraConfig *configuration, bool forceUpload);
    void applyProxy(bool use);
    bool setDiskLow(bool diskLow);
    bool recordingAllowed() const { return !m_diskLow; }
    // Quick track back: frames keep flowing but are neither shown nor stored.
    void setReplay(bool on);
    // A stored frame of the last 100, decoded; null when there is none.
    QImage replayFrame(int index);
    // A log record under this camera's pipeline (for its view's own errors).
    void report(const QString &title, const QString &text);
    // Ends every notification and aborts the transfers without waiting.
    void prepareClose();
    // Stops and joins the threads, then frees the buffers and the recorder.
    // Idempotent; the diagnostics below stay readable.
    void shutdown();

    // Recording. openRecorder's errors name the camera, the file and the
    // system's reason, ready for the log.
    void openRecorder(const QString &fileName, QSize frameSize);
    void closeRecorder();
    QString newRecordingFileName();
    void rollRecordingFile();
    // In a recording mode without a file (a roll that failed): opens one.
    void reopenLostRecording();
    QString recordingFileName() const;

    // Camera commands.
    void uploadConfiguration();
    void sendPanTilt(double horizontalPercent, double verticalPercent);
    void checkUploadTimeout();

    // The once-a-second work; public so a test can drive time.
    void tick();
    void checkMotionEvent();
    void checkDayChange();
    void checkConnection();
    void checkRecordingAllowed();

    // The frame path.
    // What the screen shows of the frames: the picture area's size, and
    // whether the picture is scaled to fit it. Frames that only go to the
    // screen are decoded no larger than that; until told, whole.
    void setShownArea(QSize area, bool stretch);
    // How a handed-over picture was decoded from its JPEG.
    struct Decoding {
        QSize frameSize; // the JPEG's own size
        int scaleDenominator = 1;
        bool whole = true; // the picture is the whole frame at its size
        bool damaged = false;
    };
    // Stream thread: takes the frame over; the stream thread then waits in
    // notifyFrameReady while frameArrived handles it.
    void frameDecoded(QImage frame, const uint8_t *jpeg, int64_t size, const Decoding &decoding);
    void frameArrived(); // main thread
    // A decoded frame handed over and handled on the main thread at once
    // (frames that do not come from the stream thread: tests, tools).
    void frameReceived(const QImage &bitmap, const QByteArray &jpeg);
    void motionDetected();
    void noMotionDetected();

    CameraMode mode() const { return m_mode; }
    bool switchedOn() const { return m_switchedOn; }
    bool replayOn() const { return m_replay; }
    bool diskLow() const { return m_diskLow; }
    bool closing() const { return m_closing; }
    bool busyReconfiguring() const { return m_busyReconfiguring; }
    bool motionActive() const { return m_motionActive; }
    // Frames per second found in the stream over the last tick.
    int frameRate() const { return m_frameRate; }
    int64_t frameCounter() const { return m_frameCounter; }
    int reconnectionAttempts() const { return m_reconnectionAttempts; }
    // When motion began to be ignored: creation, or the last pan/tilt command.
    int64_t motionGraceStartMs() const { return m_motionGraceStartMs; }
    // Frames cut from the stream since the pipeline was made (any thread).
    int64_t framesFound() const;
    int32_t recordedFrameCount() const { return m_recordedFrames; }
    // The length of the open recording so far, on its own timeline.
    double recordedSeconds() const;
    // The newest frame's picture as shown: the whole frame, or the part of
    // it the screen needs (see setShownArea).
    const QImage &currentFrame() const { return m_currentFrame; }
    const Decoding &currentDecoding() const { return m_currentDecoding; }
    // The newest frame whole, with its overlays: decoded again when only a
    // part of it was.
    QImage stillFrame();
    const QString &outage() const { return m_outage; }
    CameraConfig *configuration() const { return m_config; }
    StationConfig *station() const { return m_station; }
    AviRecorder *recorder() const { return m_recorder.get(); }
    // Diagnostics (any thread): the stream's extractor, the bytes received
    // since the pipeline was made, and the stream's first bytes (at most 512).
    const FrameExtractor &extractor() const { return *m_extractor; }
    int64_t bytesReceived() const { return m_bytesReceived.load(std::memory_order_relaxed); }
    QByteArray streamHead() const;
    HttpClient *streamClient() const { return m_streamClient.get(); }
    HttpClient *commandClient() const { return m_commandClient.get(); }

signals:
    // Each frame as it arrives on the main thread, before anything is drawn
    // on it, with the camera's JPEG bytes (only made when someone listens).
    void frameTaken(const QImage &frame, const QByteArray &jpeg);
    // A frame for the screen, with its overlays.
    void frameShown(const QImage &frame);
    // While motion lasts in motion recording: the frame before its overlays
    // are drawn, and the area they will cover (the screen keeps those pixels
    // so that it can show the detector's working image without a copy)...
    void overlayAreaKept(const QImage &frame, const QRect &area);
    // ...then the frame with its overlays and the cells to tint.
    void tintedFrameShown(const QImage &frame, const MotionTint &tint);
    void pictureCleared();
    // The camera was switched on or off (also by the watchdog or a proxy
    // change); quick track back has ended.
    void switched(bool on);
    void modeChanged(CameraMode mode);
    // Whether the recording mark shows: continuous recording, or motion.
    void recordingMarkChanged(bool visible);
    // The text over the picture, and whether it shows.
    void noticeChanged(const QString &text, bool visible);
    // Why the camera is dark, in plain words; empty again when frames flow.
    void outageChanged(const QString &reason);
    // Something the operator must read now (a message box). Repeats of the
    // codec warning while one is open are the receiver's to fold.
    void warning(const QString &text);
    void cameraEvent(const CameraEvent &event);
    void logRecord(const QString &title, const QString &text);
    // After each once-a-second tick.
    void ticked();

private:
    void storeMode(CameraMode mode);
    void raiseEvent(CameraEventType type);
    void setNotice(const QString &text, bool visible);
    void setRecordingMark(bool visible);
    void show(const QImage &frame);
    void clearPicture();
    void applyCredentials();
    void applyFont();
    void uploadDone(const QString &response);
    // The stream: opened at switch-on, and again soon after it ends by
    // itself, sooner than the watchdog would.
    void openStream();
    void streamEnded();
    void reopenStream();
    // A failure episode: told once when the camera goes dark (under its
    // location, with why), once more when frames flow again.
    void beginOutage(const QString &reason);
    QString streamFailureText() const;
    // Before the first frame goes into a file: the file takes its size.
    void fitEmptyRecording(QSize frameSize);
    // openRecorder without the camera and file added to the recorder's errors.
    void startRecorder(const QString &fileName, QSize frameSize);
    // Hands a frame to the file; a write failure ends the file there.
    void recordFrame(const CameraFrame &frame);
    // The newest frame as it is kept and recorded; with its picture when
    // that is whole and asked for.
    CameraFrame currentCameraFrame(bool withPicture) const;
    // A frame's whole picture with its overlays, decoded when it has none.
    QImage wholePicture(const CameraFrame &frame);
    // Whether this frame's work needs the whole picture, not the screen's part.
    bool needsWholePicture(const QDateTime &now) const;
    void ensureWholePicture();
    // The newest frame's JPEG decoded again, for this region.
    void decodeCurrentAgain(const DecodeRegion &region);
    static Decoding decodingOf(const JpegDecoder &decoder);
    // What the screen needs of a frame, and whether the newest frame's
    // picture holds it; fitPictureToScreen decodes it again when not.
    DecodeRegion screenRegion() const;
    bool pictureCovers(const DecodeRegion &region) const;
    void fitPictureToScreen();
    // Asks the stream for the part of the next frames that their work needs.
    void requestDecodeRegion(bool whole);
    // A file that could not be written: closed as far as it got, told once
    // per episode, and a new one tried every tick.
    void recordingBroke(const RecorderError &error);
    // Told once, when a file takes frames again after a lost one.
    void noteRecordingResumed();
    void clearNotifications();
    void log(const QString &title, const QString &text);
    void noteReceived(const uint8_t *bytes, int64_t count); // stream thread

    CameraConfig *m_config = nullptr;
    StationConfig *m_station = nullptr;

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
    // Main thread: replayed frames, stills, and frames that turn out to be
    // needed whole.
    std::unique_ptr<JpegDecoder> m_decoder;
    std::unique_ptr<FrameOverlay> m_overlay;
    QTimer m_tick;
    QTimer m_reopen; // single shot: the next try after a stream ended
    int m_streamFailures = 0; // ends in a row without a frame between
    QString m_outage; // why the camera is dark; empty while frames flow
    int64_t m_bytesAtFrame = 0; // bytes received up to the last frame

    // --- Guarded by m_frameLock: the stream thread's hand-over to frameArrived.
    std::mutex m_frameLock;
    QImage m_pendingFrame;
    Decoding m_pendingDecoding;
    int64_t m_pendingArrivalMs = 0;
    QByteArray m_pendingJpeg;
    CellSampler m_pendingSample; // the pending frame's motion sums, when sampled
    bool m_framePending = false;

    // Whether the stream thread samples frames for the detector: set by the
    // main thread with the mode, read by the stream thread.
    std::atomic<bool> m_sampleFrames{false};

    // Written by the stream thread, read by the watchdog: one atomic value.
    std::atomic<int64_t> m_lastFrameMs{0};
    std::atomic<int64_t> m_bytesReceived{0};

    // --- Guarded by m_headLock (a leaf): the stream's first bytes.
    mutable std::mutex m_headLock;
    QByteArray m_streamHead;

    // --- Main thread only.
    QImage m_currentFrame;
    Decoding m_currentDecoding;
    QByteArray m_currentJpeg; // empty for a frame that came as a picture
    int64_t m_currentArrivalMs = 0; // when m_currentFrame came off the stream
    QDateTime m_currentTime; // the time its overlay shows
    QSize m_shownArea; // the screen's picture area; invalid: not told
    bool m_shownStretch = false;
    DecodeRegion m_requestedRegion; // what the stream was last asked to decode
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
    bool m_recordingMark = false;
    QString m_notice;
    bool m_noticeVisible = false;
    int64_t m_frameCounter = 0;
    int m_reconnectionAttempts = 0;
    int32_t m_recordedFrames = 0;
    // Why the last file was lost or a new one could not be made, as told in
    // the log; empty while recording goes well.
    QString m_lostRecordingError;
    int64_t m_lastFramesFound = 0;
    int m_frameRate = 0;
    int64_t m_motionGraceStartMs = 0;
    int64_t m_motionModeStartMs = 0;
    int64_t m_lastMotionCheckMs = 0;
    int64_t m_uploadStartMs = 0;
    QDate m_day;
    QString m_proxyServer, m_proxyUser, m_proxyPassword;
    int m_proxyPort = 0;
};
