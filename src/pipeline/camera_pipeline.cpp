#include "pipeline/camera_pipeline.h"

#include "camera/camera_commands.h"
#include "camera/connection_thread.h"
#include "camera/frame_extractor.h"
#include "camera/replay_store.h"
#include "config/station_config.h"
#include "media/jpeg.h"
#include "motion/motion_detector.h"
#include "motion/pre_motion_buffer.h"
#include "net/http_client.h"
#include "recording/avi_recorder.h"
#include "recording/frame_overlay.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr int kReplayStoreSize = 100;
constexpr int kMotionGrid = 20; // columns and rows of the detector's grid
constexpr int kMotionGraceMs = 2500;
constexpr int kMotionModeQuietSec = 4;
constexpr int kMotionCheckSec = 15;
constexpr const char *kNoFrameInStreamText = "the stream holds no frame of this camera model (not an MJPEG stream?)";
// After a stream ends: at once, then backing off while it keeps failing.
constexpr int kReopenDelaysMs[] = {0, 500, 1000, 2000, 4000, 8000, 15000};
constexpr int kMaxNameProbes = 3600; // seconds tried past a taken recording name
constexpr int kShownLocation = 80; // characters of a camera's location in a log record
constexpr int kMaxShownPath = 4096; // PATH_MAX: no longer path can be opened anyway

// At most head characters of text and tail from its end, the rest marked as left out.
QString shortened(const QString &text, qsizetype head, qsizetype tail = 0)
{
    if (text.size() <= head + tail)
        return text;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

// The camera as a log record names it: a location can be any length.
QString loggedLocation(const QString &location) { return shortened(location, kShownLocation); }

// A path in full, unless it is longer than any the system takes: then its
// folder and the start and end (the opening time) of its name.
QString loggedPath(const QString &path)
{
    if (path.size() <= kMaxShownPath)
        return path;
    const qsizetype name = path.lastIndexOf(QLatin1Char('/')) + 1;
    return shortened(path.left(name), 1000, 200) + shortened(path.mid(name), kShownLocation, 20);
}

// Any text that may hold such a path, whole unless it is that long.
QString loggedText(const QString &text) { return text.size() <= kMaxShownPath ? text : shortened(text, 1000, 200); }

// "<path>: <reason> (<recorder's text>)" for a failure of the file, else
// the recorder's text.
QString recorderFailure(const RecorderError &e)
{
    QString text = e.message();
    const QString file = e.fileName();
    if (file.isEmpty())
        return text;
    const QString path = loggedPath(file);
    text.replace(file, path);
    if (e.reason().isEmpty())
        return QStringLiteral("%1 (%2)").arg(path, text);
    return QStringLiteral("%1: %2 (%3)").arg(path, e.reason(), text);
}

// What a lost recording is told by, once: the system's reason when there
// is one (a full disk fails the same way at open and at write), else the
// text without the file's name, which moves on with the clock.
QString lossCause(const RecorderError &e)
{
    return e.reason().isEmpty() ? QString(e.message()).remove(e.fileName()) : e.reason();
}

bool isRecording(CameraMode mode)
{
    return mode == CameraMode::MotionRecording || mode == CameraMode::ContinuousRecording;
}

} // namespace

// ---------------------------------------------------------------- life cycle

CameraPipeline::CameraPipeline(CameraConfig *configuration, StationConfig *station, Clock clock, QObject *parent)
    : QObject(parent), now(std::move(clock)), m_config(configuration), m_station(station)
{
    m_replayStore = std::make_unique<ReplayStore>(kReplayStoreSize);
    m_motionFrames = std::make_unique<PreMotionBuffer>(m_config->recBeforeMotion, m_config->recAfterMotion);
    applyFont();

    m_extractor = std::make_unique<FrameExtractor>();
    m_streamClient = HttpClient::newStreamClient();
    m_commandClient = HttpClient::newCommandClient();
    const QString name = QStringLiteral("cam%1").arg(m_config->cameraId);
    m_streamThread = std::make_unique<ConnectionThread>(m_streamClient, name + QStringLiteral(": stream"));
    m_commandThread = std::make_unique<ConnectionThread>(m_commandClient, name + QStringLiteral(": command"));
    // The worker holds the thread's address: the owning pointer is cleared
    // before the thread's destructor has stopped the worker.
    m_extractor->onFrame = [this, worker = m_streamThread.get()](
                               FrameExtractor &sender, const QImage &, ByteBuffer &jpeg) {
        const Decoding decoding = decodingOf(sender.decoder());
        frameDecoded(sender.takeBitmap(), jpeg.memory(), jpeg.size(), decoding);
        worker->notifyFrameReady();
    };
    m_streamThread->onFrameReady = [this](ConnectionThread &) { frameArrived(); };
    m_streamThread->onData = [this](ConnectionThread &sender, const uint8_t *bytes, int64_t count) {
        noteReceived(bytes, count);
        m_extractor->processData(&sender, bytes, count);
    };
    m_streamThread->onStop = [this](ConnectionThread &) {
        // The running GET then ends, also one that is still connecting
        // (disconnect() does nothing to an idle client).
        if (m_streamClient)
            m_streamClient->disconnect();
    };
    m_commandThread->onPostDone = [this](ConnectionThread &, const QString &response) { uploadDone(response); };
    m_streamThread->onStreamEnded = [this](ConnectionThread &) { streamEnded(); };
    m_reopen.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &CameraPipeline::reopenStream);

    m_detector = std::make_unique<MotionDetector>();
    m_detector->setColumns(kMotionGrid);
    m_detector->setRows(kMotionGrid);
    m_detector->highlight = true;
    m_detector->onMotion = [this](MotionDetector *) { motionDetected(); };
    m_detector->onNoMotion = [this](MotionDetector *) { noMotionDetected(); };

    const int64_t now = nowMs();
    m_motionGraceStartMs = now;
    m_lastFrameMs.store(now);
    m_day = currentTime().date();

    storeMode(CameraMode::Off);
    m_streamThread->resume();
    m_commandThread->resume();

    m_decoder = std::make_unique<JpegDecoder>();
    // A camera reached through the proxy needs it from its first switch-on,
    // not only after its settings were edited (the camera is still off here).
    applyProxy(m_config->useProxy);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &CameraPipeline::tick);
    m_tick.start();
}

CameraPipeline::~CameraPipeline()
{
    // Stops the threads before the objects they call into go away.
    shutdown();
}

void CameraPipeline::clearNotifications()
{
    // Only the notifications that run on this thread: the worker-side ones
    // (onData, the extractor's onFrame) stay until the threads have ended,
    // as the worker may be inside them right now. Closing makes the frame
    // path a no-op meanwhile.
    for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()}) {
        if (!t)
            continue;
        t->onFrameReady = nullptr;
        t->onStop = nullptr;
        t->onPostDone = nullptr;
        t->onStreamEnded = nullptr;
    }
    if (m_detector) {
        m_detector->onMotion = nullptr;
        m_detector->onNoMotion = nullptr;
    }
}

void CameraPipeline::prepareClose()
{
    m_closing = true;
    m_tick.stop();
    m_reopen.stop();
    clearNotifications();
    // The host hears of no more modes or events from a camera on its way out.
    disconnect(this, &CameraPipeline::modeChanged, nullptr, nullptr);
    disconnect(this, &CameraPipeline::cameraEvent, nullptr, nullptr);
    for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()})
        if (t && t->isBusy())
            t->abort();
    if (m_streamClient)
        m_streamClient->disconnect();
    if (m_commandClient)
        m_commandClient->disconnect();
}

void CameraPipeline::shutdown()
{
    m_closing = true;
    m_tick.stop();
    m_reopen.stop();
    try {
        clearNotifications();
        if (m_streamClient)
            m_streamClient->setReceiveHook(false);
        for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()})
            if (t)
                t->abort();
        if (m_streamClient)
            m_streamClient->disconnect();
        if (m_commandClient)
            m_commandClient->disconnect();
        // The threads end (and are joined) before the objects they use.
        for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()})
            if (t)
                t->terminate();
        m_streamThread.reset();
        m_commandThread.reset();
        m_detector.reset();
        closeRecorder();
        // The extractor and the clients stay: their counters and errors
        // still tell what happened.
        m_decoder.reset();
        m_replayStore.reset();
        m_motionFrames.reset();
        m_currentJpeg.clear();
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

void CameraPipeline::log(const QString &title, const QString &text) { emit logRecord(title, text); }

void CameraPipeline::report(const QString &title, const QString &text) { log(title, text); }

void CameraPipeline::setNotice(const QString &text, bool visible)
{
    if (text == m_notice && visible == m_noticeVisible)
        return;
    m_notice = text;
    m_noticeVisible = visible;
    emit noticeChanged(text, visible);
}

void CameraPipeline::setRecordingMark(bool visible)
{
    if (visible == m_recordingMark)
        return;
    m_recordingMark = visible;
    emit recordingMarkChanged(visible);
}

void CameraPipeline::show(const QImage &frame) { emit frameShown(frame); }

void CameraPipeline::clearPicture() { emit pictureCleared(); }

void CameraPipeline::applyFont()
{
    if (!m_overlay)
        m_overlay = std::make_unique<FrameOverlay>();
    if (m_config)
        m_overlay->apply(*m_config);
}

void CameraPipeline::applyCredentials()
{
    // Taken afresh before every request: the options may have changed them.
    m_streamClient->setCredentials(m_config->cameraUsername, m_config->cameraPassword);
    m_commandClient->setCredentials(m_config->cameraUsername, m_config->cameraPassword);
}

// ---------------------------------------------------------------- switching

void CameraPipeline::switchCamera(bool on, bool quiet)
{
    if (!m_config || m_closing)
        return;
    m_switchedOn = on;
    m_extractor->setActive(on);
    m_extractor->setSignature(m_config->configPost().configSignature);
    if (on) {
        m_extractor->resetBuffers();
        m_lastFrameMs.store(nowMs());
        if (!quiet)
            setMode(CameraMode::Live);
        if (m_config->cameraCodec.trimmed().isEmpty())
            emit warning(QString::fromLatin1(kCodecNotSetText));
        m_streamFailures = 0;
        openStream();
        m_detector->sensitivity = m_config->motionSensitivity();
        if (!quiet)
            raiseEvent(CameraEventType::CameraSwitchedOn);
    } else {
        m_reopen.stop();
        if (!m_outage.isEmpty()) { // the operator ended it
            m_outage.clear();
            emit outageChanged({});
        }
        setMode(CameraMode::Off);
        m_streamThread->queueStop();
        m_commandThread->queueStop();
        clearPicture();
        setRecordingMark(false);
        raiseEvent(CameraEventType::CameraSwitchedOff);
    }
    // Quick track back ends with every switch.
    m_replay = false;
    emit switched(on);
}

void CameraPipeline::setMode(CameraMode mode)
{
    if (m_closing)
        return;
    setRecordingMark(false);
    const CameraMode previous = m_mode;
    if (!isRecording(mode))
        m_lostRecordingError.clear(); // the episode ends with recording
    switch (mode) {
    case CameraMode::Off:
        closeRecorder();
        storeMode(CameraMode::Off);
        break;
    case CameraMode::Live:
        closeRecorder();
        storeMode(CameraMode::Live);
        if (previous == CameraMode::ContinuousRecording)
            raiseEvent(CameraEventType::ContinuousRecordingSwitchedOff);
        else if (previous == CameraMode::MotionRecording)
            raiseEvent(CameraEventType::MotionRecordingSwitchedOff);
        break;
    case CameraMode::MotionRecording:
    case CameraMode::ContinuousRecording: {
        const QString codec = m_config ? m_config->cameraCodec : QString();
        if (codec.left(4).toUpper() == QLatin1String("NO C")) {
            emit warning(QString::fromLatin1(kNoCompressionText));
            return;
        }
        if (!recordingAllowed())
            return;
        // Without a codec the operator was told at switch-on that recording
        // is disabled; keep that promise.
        if (codec.trimmed().isEmpty())
            return;
        if (!m_recorder)
            openRecorder(newRecordingFileName(), m_currentDecoding.frameSize);
        storeMode(mode);
        if (mode == CameraMode::MotionRecording) {
            m_motionModeStartMs = nowMs();
            raiseEvent(CameraEventType::MotionRecordingSwitchedOn);
        } else {
            setRecordingMark(true);
            raiseEvent(CameraEventType::ContinuousRecordingSwitchedOn);
        }
        break;
    }
    }
    emit modeChanged(m_mode);
}

void CameraPipeline::stopCamera()
{
    setMode(CameraMode::Off);
    if (m_streamThread)
        m_streamThread->queueStop();
    if (m_commandThread)
        m_commandThread->queueStop();
}

bool CameraPipeline::isBusy() const { return m_streamThread ? m_streamThread->isBusy() : true; }

bool CameraPipeline::setDiskLow(bool diskLow)
{
    m_diskLow = diskLow;
    return recordingAllowed();
}

void CameraPipeline::applyConfiguration(CameraConfig *configuration, bool forceUpload)
{
    if (configuration)
        m_config = configuration;
    if (!m_config || m_closing)
        return;
    applyProxy(m_config->useProxy);
    applyFont();
    if (forceUpload) {
        switchCamera(false, false);
        uploadConfiguration();
    }
    if (m_detector)
        m_detector->sensitivity = m_config->motionSensitivity();
    if (m_motionFrames) {
        m_motionFrames->setMaxFrames(m_config->recBeforeMotion);
        m_motionFrames->afterFrames = m_config->recAfterMotion;
    }
}

void CameraPipeline::applyProxy(bool use)
{
    if (!m_streamClient || !m_station)
        return;
    const bool anySet =
        !m_proxyServer.isEmpty() || m_proxyPort != 0 || !m_proxyUser.isEmpty() || !m_proxyPassword.isEmpty();
    if (!use) {
        if (!anySet)
            return;
        if (m_switchedOn)
            switchCamera(false, false);
        m_proxyServer.clear();
        m_proxyUser.clear();
        m_proxyPassword.clear();
        m_proxyPort = 0;
    } else {
        const StationConfig &l = *m_station;
        if (m_proxyServer == l.proxyServer && m_proxyPort == l.proxyPort && m_proxyUser == l.proxyUsername
            && m_proxyPassword == l.proxyPassword)
            return;
        if (m_switchedOn)
            switchCamera(false, false);
        m_proxyServer = l.proxyServer;
        m_proxyPort = l.proxyPort;
        m_proxyUser = l.proxyUsername;
        m_proxyPassword = l.proxyPassword;
    }
    HttpProxy proxy;
    proxy.server = m_proxyServer;
    proxy.port = m_proxyPort;
    proxy.user = m_proxyUser;
    proxy.password = m_proxyPassword;
    m_streamClient->setProxy(proxy);
}

void CameraPipeline::setReplay(bool on)
{
    if (!m_switchedOn || m_closing)
        return;
    m_replay = on;
}

QImage CameraPipeline::replayFrame(int index)
{
    if (!m_replay || !m_replayStore || !m_decoder)
        return {};
    if (const QByteArray jpeg = m_replayStore->frame(index); !jpeg.isEmpty() && m_decoder->loadFromBytes(jpeg))
        return m_decoder->bitmap(); // the next decode leaves a shown picture alone
    return {};
}

void CameraPipeline::openStream()
{
    m_extractor->resetBuffers();
    applyCredentials();
    m_streamThread->queueGet(QStringLiteral("http://") + m_config->httpAddress + m_config->configPost().configStream,
        m_config->configPost().configProcess);
}

void CameraPipeline::streamEnded()
{
    if (!reopenEndedStreams || !m_switchedOn || m_closing)
        return;
    constexpr int kSteps = int(std::size(kReopenDelaysMs));
    m_reopen.start(kReopenDelaysMs[std::min(m_streamFailures, kSteps - 1)]);
    ++m_streamFailures;
    // One end that the next try mends is no outage; two in a row are.
    if (m_streamFailures >= 2)
        beginOutage(streamFailureText());
}

QString CameraPipeline::streamFailureText() const
{
    const HttpClient &client = *m_streamClient;
    const QString error = client.lastError();
    if (!error.isEmpty()) {
        switch (client.lastErrorKind()) {
        case HttpError::Kind::Authentication:
            return QStringLiteral("the camera refused the login (HTTP status %1)").arg(client.lastStatus());
        case HttpError::Kind::Status:
            return QStringLiteral("the camera answered with HTTP status %1").arg(client.lastStatus());
        case HttpError::Kind::Timeout: return QStringLiteral("the camera did not answer in time");
        case HttpError::Kind::Connection: return QStringLiteral("cannot connect (%1)").arg(error);
        default: break;
        }
    }
    if (bytesReceived() > m_bytesAtFrame && framesFound() == 0)
        return QString::fromLatin1(kNoFrameInStreamText);
    return error.isEmpty() ? QStringLiteral("the camera closed the connection")
                           : QStringLiteral("the connection failed (%1)").arg(error);
}

void CameraPipeline::beginOutage(const QString &reason)
{
    if (!m_outage.isEmpty() || !m_config)
        return;
    m_outage = reason;
    log(loggedLocation(m_config->cameraLocation), QStringLiteral("%1: %2").arg(m_config->httpAddress, reason));
    emit outageChanged(reason);
}

void CameraPipeline::reopenStream()
{
    // A stream the watchdog opened meanwhile is not opened twice: the
    // thread keeps one GET in its queue at most.
    if (!m_switchedOn || m_closing)
        return;
    openStream();
}

// ---------------------------------------------------------------- frame path

void CameraPipeline::noteReceived(const uint8_t *bytes, int64_t count)
{
    constexpr int64_t kHead = 512;
    if (count > 0 && m_bytesReceived.load(std::memory_order_relaxed) < kHead) {
        std::lock_guard lock(m_headLock);
        const int64_t room = kHead - m_streamHead.size();
        if (room > 0)
            m_streamHead.append(reinterpret_cast<const char *>(bytes), qsizetype(std::min(count, room)));
    }
    m_bytesReceived.fetch_add(count, std::memory_order_relaxed);
}

QByteArray CameraPipeline::streamHead() const
{
    std::lock_guard lock(m_headLock);
    return m_streamHead;
}

void CameraPipeline::storeMode(CameraMode mode)
{
    m_mode = mode;
    m_sampleFrames = mode == CameraMode::MotionRecording;
}

int64_t CameraPipeline::framesFound() const { return m_extractor ? m_extractor->framesFound() : 0; }

void CameraPipeline::frameDecoded(QImage frame, const uint8_t *jpeg, int64_t size, const Decoding &decoding)
{
    const int64_t arrivalMs = nowMs();
    m_lastFrameMs.store(arrivalMs);
    // Copied here rather than on the main thread, which serves every camera;
    // from then on the bytes are shared, never copied again.
    QByteArray bytes;
    if (jpeg && size > 0)
        bytes = QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(size));
    // The frame is ours alone when the decoder handed it over; a shared one
    // is copied by its first drawing (the overlays).
    std::lock_guard lock(m_frameLock);
    // The detector's sampling reads half the frame: here, just after
    // decoding, the frame is still in this core's cache; on the main thread
    // it would have to come from memory.
    if (m_sampleFrames && decoding.whole && frame.format() == QImage::Format_RGB888)
        m_pendingSample.sample(frame, kMotionGrid, kMotionGrid);
    else
        m_pendingSample.invalidate();
    m_pendingFrame = std::move(frame);
    m_pendingDecoding = decoding;
    m_pendingArrivalMs = arrivalMs;
    m_pendingJpeg = std::move(bytes);
    m_framePending = true;
}

void CameraPipeline::frameReceived(const QImage &bitmap, const QByteArray &jpeg)
{
    frameDecoded(bitmap, reinterpret_cast<const uint8_t *>(jpeg.constData()), jpeg.size(),
        Decoding{bitmap.size(), 1, true, false});
    frameArrived();
}

void CameraPipeline::setShownArea(QSize area, bool stretch)
{
    m_shownArea = area;
    m_shownStretch = stretch;
}

DecodeRegion CameraPipeline::screenRegion() const
{
    const QSize frame = m_currentDecoding.frameSize;
    if (!m_shownArea.isValid() || frame.isEmpty())
        return {}; // nobody said: the whole frame, as anything may want it
    if (!m_shownStretch) // shown at its size from the top left: only that corner
        return {1, std::max(1, m_shownArea.width()), std::max(1, m_shownArea.height()), true};
    // Scaled to fit: the smallest scale that still fills the picture as
    // shown (a view larger than the frame takes it whole).
    const double scale =
        std::min(double(m_shownArea.width()) / frame.width(), double(m_shownArea.height()) / frame.height());
    const int shownWidth = int(std::lround(frame.width() * scale));
    const int shownHeight = int(std::lround(frame.height() * scale));
    for (const int d : {8, 4, 2})
        if ((frame.width() + d - 1) / d >= shownWidth && (frame.height() + d - 1) / d >= shownHeight)
            return {d, DecodeRegion::kWhole, DecodeRegion::kWhole, true};
    return {1, DecodeRegion::kWhole, DecodeRegion::kWhole, true};
}

bool CameraPipeline::pictureCovers(const DecodeRegion &region) const
{
    const Decoding &d = m_currentDecoding;
    if (d.whole)
        return true;
    const int s = region.scaleDenominator;
    return d.scaleDenominator <= s && (region.screenFormat || m_currentFrame.format() == QImage::Format_RGB888)
        && m_currentFrame.width() * d.scaleDenominator >= std::min(region.width, d.frameSize.width()) - (s - 1)
        && m_currentFrame.height() * d.scaleDenominator >= std::min(region.height, d.frameSize.height()) - (s - 1);
}

void CameraPipeline::requestDecodeRegion(bool whole)
{
    DecodeRegion region;
    if (!whole)
        region = m_mode == CameraMode::Off || m_replay ? DecodeRegion{8, 1, 1} // nothing shown: the least there is
                                                       : screenRegion();
    if (region == m_requestedRegion)
        return;
    m_requestedRegion = region;
    m_extractor->setDecodeRegion(region);
}

bool CameraPipeline::needsWholePicture(const QDateTime &now) const
{
    // The detector's verdicts rest on whole frames.
    if (m_mode == CameraMode::MotionRecording)
        return true;
    if (isSignalConnected(QMetaMethod::fromSignal(&CameraPipeline::frameTaken)))
        return true;
    // A file that takes the camera's JPEG needs no picture at all; any other
    // compresses the whole picture with its overlays.
    if (m_mode == CameraMode::ContinuousRecording && m_recorder) {
        const QSize size = m_currentDecoding.frameSize;
        return m_currentJpeg.isEmpty() || m_currentDecoding.damaged || !m_recorder->takesCameraJpeg(size)
            || (m_overlay && !m_overlay->stamp(size, now));
    }
    return false;
}

CameraPipeline::Decoding CameraPipeline::decodingOf(const JpegDecoder &decoder)
{
    return {decoder.frameSize(), decoder.scaleDenominator(), decoder.whole(), decoder.damaged()};
}

void CameraPipeline::decodeCurrentAgain(const DecodeRegion &region)
{
    if (m_currentJpeg.isEmpty() || !m_decoder->loadFromBytes(m_currentJpeg, region))
        return;
    m_currentFrame = m_decoder->takeBitmap();
    m_currentDecoding = decodingOf(*m_decoder);
    m_currentSample.invalidate();
}

void CameraPipeline::ensureWholePicture()
{
    // Only while the stream switches to whole frames: the next ones come so.
    if (!m_currentDecoding.whole)
        decodeCurrentAgain({});
}

void CameraPipeline::fitPictureToScreen()
{
    // The first frame after the view grew, or after frames went unshown,
    // came smaller than the screen needs: decoded again rather than shown
    // with a white border for a frame.
    if (const DecodeRegion region = screenRegion(); !pictureCovers(region))
        decodeCurrentAgain(region);
}

CameraFrame CameraPipeline::currentCameraFrame(bool withPicture) const
{
    CameraFrame frame;
    frame.jpeg = m_currentJpeg;
    // Without a JPEG the picture is all there is of the frame.
    if ((withPicture || m_currentJpeg.isEmpty()) && m_currentDecoding.whole)
        frame.picture = m_currentFrame;
    frame.size = m_currentDecoding.frameSize;
    frame.damaged = m_currentDecoding.damaged;
    frame.time = m_currentTime;
    frame.arrivalMs = m_currentArrivalMs;
    return frame;
}

QImage CameraPipeline::wholePicture(const CameraFrame &frame)
{
    if (!frame.picture.isNull() || frame.jpeg.isEmpty() || !m_decoder->loadFromBytes(frame.jpeg))
        return frame.picture;
    QImage picture = m_decoder->takeBitmap();
    if (m_overlay)
        m_overlay->draw(picture, frame.time);
    return picture;
}

QImage CameraPipeline::stillFrame()
{
    if (m_currentDecoding.whole || m_currentJpeg.isEmpty())
        return m_currentFrame;
    const QImage still = wholePicture(currentCameraFrame(false));
    return still.isNull() ? m_currentFrame : still;
}

void CameraPipeline::frameArrived()
{
    if (m_closing)
        return;
    bool fresh = false;
    {
        std::lock_guard lock(m_frameLock);
        if (m_framePending) {
            m_currentFrame = std::move(m_pendingFrame);
            m_pendingFrame = QImage();
            m_currentDecoding = m_pendingDecoding;
            m_currentJpeg = std::move(m_pendingJpeg);
            m_pendingJpeg = QByteArray();
            m_currentArrivalMs = m_pendingArrivalMs;
            std::swap(m_currentSample, m_pendingSample);
            m_framePending = false;
            fresh = true;
        }
    }
    if (m_currentFrame.isNull())
        return;
    m_streamFailures = 0;
    m_bytesAtFrame = bytesReceived();
    if (!m_outage.isEmpty()) {
        m_outage.clear();
        log(loggedLocation(m_config->cameraLocation),
            QStringLiteral("%1: frames flow again").arg(m_config->httpAddress));
        emit outageChanged({});
    }
    const QDateTime now = currentTime();
    const bool whole = needsWholePicture(now);
    if (whole)
        ensureWholePicture();
    else if (m_mode != CameraMode::Off && !m_replay && !m_currentJpeg.isEmpty())
        fitPictureToScreen();
    requestDecodeRegion(whole);
    const bool jpegFresh = fresh && !m_currentJpeg.isEmpty();
    if (jpegFresh && isSignalConnected(QMetaMethod::fromSignal(&CameraPipeline::frameTaken))) {
        emit frameTaken(m_currentFrame, m_currentJpeg);
        // A listener may have shut the pipeline down; so below, after every
        // signal that comes before the work is done.
        if (m_closing)
            return;
    }
    try {
        setNotice(m_notice, false);
        m_currentTime = now;
        bool showTinted = false;
        if (m_mode == CameraMode::MotionRecording) {
            m_detector->processFrame(m_currentFrame, &m_currentSample);
            // While motion lasts the screen shows the detector's working
            // image: the frame as it is now, tinted. The screen tints the
            // part it shows itself and keeps what the overlays will cover;
            // the detector lets go of the frame, whose overlays would
            // otherwise copy it.
            showTinted = m_switchedOn && !m_replay && m_motionActive;
            if (showTinted) {
                emit overlayAreaKept(m_currentFrame, m_overlay ? m_overlay->area(m_currentFrame, now) : QRect());
                if (m_closing)
                    return;
            }
            m_detector->dropImage();
        }
        if (!m_replay && jpegFresh)
            m_replayStore->add(m_currentJpeg);
        if (m_overlay)
            m_overlay->draw(
                m_currentFrame, now, m_currentDecoding.frameSize.width(), m_currentDecoding.scaleDenominator);
        // Kept compressed: the picture only where the JPEG is missing.
        m_motionFrames->addFrame(currentCameraFrame(false), m_frameCounter);
        ++m_frameCounter;
        if (!m_switchedOn)
            return;
        switch (m_mode) {
        case CameraMode::MotionRecording:
            if (BufferedFrame *frame = m_motionFrames->frameToRecord(); frame && m_recorder)
                recordFrame(*frame);
            break;
        case CameraMode::ContinuousRecording:
            if (m_recorder)
                recordFrame(currentCameraFrame(true));
            break;
        default: break;
        }
        // The screen last: nothing of the pipeline is used after it.
        if (showTinted)
            emit tintedFrameShown(m_currentFrame, m_detector->tint());
        else if (m_mode != CameraMode::Off && !m_replay)
            show(m_currentFrame);
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

void CameraPipeline::motionDetected()
{
    if (nowMs() - m_motionGraceStartMs < kMotionGraceMs)
        return;
    // Without a file (a full disk) motion is seen but not recorded.
    setRecordingMark(m_recorder != nullptr);
    m_motionActive = true;
    m_motionSeen = true;
    m_motionFrames->markMotion(m_frameCounter);
}

void CameraPipeline::noMotionDetected()
{
    m_motionActive = false;
    setRecordingMark(false);
}

// ---------------------------------------------------------------- timer

void CameraPipeline::tick()
{
    if (m_closing || !m_config)
        return;
    checkMotionEvent();
    try {
        checkDayChange();
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    reopenLostRecording();
    noteRecordingResumed();
    const int64_t found = framesFound();
    m_frameRate = int(found - m_lastFramesFound);
    m_lastFramesFound = found;
    if (!m_switchedOn)
        setNotice(m_notice, false);
    checkConnection();
    checkUploadTimeout();
    checkRecordingAllowed();
    emit ticked();
}

void CameraPipeline::checkMotionEvent()
{
    const int64_t now = nowMs();
    if ((now - m_motionModeStartMs) / 1000 < kMotionModeQuietSec)
        m_motionSeen = false;
    if (m_mode != CameraMode::MotionRecording || now - m_lastMotionCheckMs <= kMotionCheckSec * 1000)
        return;
    if (m_motionSeen) {
        if (m_motionEventArmed) {
            raiseEvent(CameraEventType::MotionDetected);
            m_motionEventArmed = false;
        }
        m_motionSeen = false;
        m_lastMotionCheckMs = now;
    } else {
        m_motionEventArmed = true;
    }
}

void CameraPipeline::checkDayChange()
{
    const QDate today = currentTime().date();
    if (today == m_day)
        return;
    m_day = today;
    rollRecordingFile();
}

void CameraPipeline::checkConnection()
{
    if (!m_switchedOn || nowMs() - m_lastFrameMs.load() <= int64_t(connectionTimeoutSec) * 1000)
        return;
    ++m_reconnectionAttempts;
    beginOutage(bytesReceived() > m_bytesAtFrame ? QString::fromLatin1(kNoFrameInStreamText)
                                                 : QStringLiteral("no frame for %1 s").arg(connectionTimeoutSec));
    setNotice(QString::fromLatin1(kCheckConnectionText), true);
    m_lastFrameMs.store(nowMs());
    if (!m_currentFrame.isNull())
        raiseEvent(CameraEventType::CameraReconnectionAttempted);
    clearPicture();
    m_currentFrame = QImage();
    m_currentJpeg = QByteArray();
    m_streamThread->abort();
    m_commandThread->abort();
    switchCamera(true, true);
}

void CameraPipeline::checkRecordingAllowed()
{
    if (isRecording(m_mode) && m_diskLow)
        setMode(CameraMode::Live);
}

// ---------------------------------------------------------------- events

void CameraPipeline::raiseEvent(CameraEventType type)
{
    // Nobody listening, no still written for nobody.
    if (!isSignalConnected(QMetaMethod::fromSignal(&CameraPipeline::cameraEvent)) || !m_config)
        return;
    const QString images = m_station ? m_station->folderImageFiles : QString();
    std::optional<CameraEvent> event;
    try {
        event.emplace(type, images, m_config->cameraLocation, m_config->cameraId, m_recordedFrames, m_config->frameRate,
            recordingFileName(), stillFrame(), currentTime());
    } catch (const std::exception &e) {
        // The event counts more than its still. The text names the file;
        // the camera is added, as several may share an images folder.
        log(QStringLiteral("Exception"),
            QStringLiteral("%1: %2").arg(
                loggedLocation(m_config->cameraLocation), loggedText(QString::fromUtf8(e.what()))));
        event.emplace(type, images, m_config->cameraLocation, m_config->cameraId, m_recordedFrames, m_config->frameRate,
            recordingFileName(), QImage(), currentTime());
    }
    // Frames are repeated or left out to keep the file in real time, so
    // their count does not give the place in the file; the file's own
    // timeline does.
    event->positionSec = event->videoFile.isEmpty() ? 0.0 : m_recorder->positionSec();
    emit cameraEvent(*event);
}

// ---------------------------------------------------------------- recording

void CameraPipeline::openRecorder(const QString &fileName, QSize frameSize)
{
    try {
        startRecorder(fileName, frameSize);
    } catch (const RecorderError &e) {
        // The recorder's text says what failed; whoever logs it needs which
        // camera, which file and why.
        throw RecorderError(loggedLocation(m_config->cameraLocation) + QStringLiteral(": ") + recorderFailure(e),
            e.fileName(), e.reason());
    }
}

void CameraPipeline::startRecorder(const QString &fileName, QSize frameSize)
{
    auto recorder = std::make_unique<AviRecorder>();
    recorder->width = frameSize.isEmpty() ? 320 : frameSize.width();
    recorder->height = frameSize.isEmpty() ? 240 : frameSize.height();
    recorder->frameTime = recordingFrameTime(m_config->frameRate);
    recorder->stretch = false;
    recorder->pixelFormat = 24;
    recorder->filename = fileName;
    recorder->onFramesDropped = [this](int64_t dropped) {
        log(QStringLiteral("Recording"),
            QStringLiteral("%1: %2 frames dropped, the disk or encoder is too slow")
                .arg(loggedLocation(m_config ? m_config->cameraLocation : QString()))
                .arg(dropped));
    };
    recorder->selectCodec(m_config->cameraCodec.left(4));
    recorder->open();
    m_recorder = std::move(recorder);
    m_recordedFrames = 0;
}

void CameraPipeline::recordFrame(const CameraFrame &frame)
{
    try {
        fitEmptyRecording(frame.size);
        // The camera's JPEG goes into the file as it came, its overlay put
        // on by the writer with the time the frame arrived.
        RecordedFrame recorded;
        if (!frame.jpeg.isEmpty() && !frame.damaged && m_recorder->takesCameraJpeg(frame.size)) {
            if (std::optional<OverlayStamp> stamp =
                    m_overlay ? m_overlay->stamp(frame.size, frame.time) : OverlayStamp();
                stamp) {
                recorded.jpeg = frame.jpeg;
                recorded.overlay = *stamp;
            }
        }
        if (recorded.jpeg.isEmpty())
            recorded.picture = wholePicture(frame);
        if (m_recorder->addArrivedFrame(recorded, frame.arrivalMs))
            ++m_recordedFrames;
    } catch (const RecorderError &e) {
        recordingBroke(e);
    }
}

void CameraPipeline::recordingBroke(const RecorderError &error)
{
    // The file keeps what reached it (and its index, when there is room);
    // its closing failure is part of this one.
    const QString camera = loggedLocation(m_config->cameraLocation);
    m_recorder->close();
    m_recorder.reset();
    m_motionActive = false;
    setRecordingMark(false);
    // One record per episode: the next tries fail for the same reason.
    const QString cause = lossCause(error);
    if (cause != m_lostRecordingError)
        log(QStringLiteral("Recording"),
            QStringLiteral("%1: recording stopped, %2").arg(camera, recorderFailure(error)));
    m_lostRecordingError = cause;
}

void CameraPipeline::noteRecordingResumed()
{
    if (m_lostRecordingError.isEmpty() || !m_recorder || m_recorder->framesStored() == 0)
        return;
    m_lostRecordingError.clear();
    log(QStringLiteral("Recording"),
        QStringLiteral("%1: recording again into %2")
            .arg(loggedLocation(m_config->cameraLocation), loggedPath(m_recorder->filename)));
    if (m_mode == CameraMode::ContinuousRecording)
        setRecordingMark(true);
}

void CameraPipeline::closeRecorder()
{
    m_motionActive = false;
    if (m_recorder) {
        m_recorder->close();
        if (!m_recorder->lastError().isEmpty())
            log(QStringLiteral("Recording"),
                QStringLiteral("%1: %2: %3")
                    .arg(loggedLocation(m_config->cameraLocation), loggedPath(m_recorder->filename),
                        m_recorder->lastError()));
    }
    m_recorder.reset();
}

QString CameraPipeline::newRecordingFileName()
{
    const QString folder = m_station ? m_station->folderVideoFiles : QString();
    QDir().mkpath(folder);
    // Opening deletes a file of the same name: two cameras at one location,
    // or Record pressed twice within a second, would lose a recording. The
    // next free second keeps the name's form, from which the playback
    // window reads the start time.
    QDateTime opened = currentTime();
    QString name = buildRecordingFileName(folder, m_config->cameraLocation, opened);
    for (int i = 0; i < kMaxNameProbes && QFileInfo::exists(name); ++i) {
        opened = opened.addSecs(1);
        name = buildRecordingFileName(folder, m_config->cameraLocation, opened);
    }
    return name;
}

void CameraPipeline::rollRecordingFile()
{
    if (!m_recorder)
        return;
    closeRecorder();
    openRecorder(newRecordingFileName(), m_currentDecoding.frameSize);
}

void CameraPipeline::reopenLostRecording()
{
    if (!isRecording(m_mode) || m_recorder)
        return;
    // A roll whose new file could not be made (a missing drive, a full
    // disk) left the mode recording without a file: try again every tick,
    // and say so once per cause rather than every second (the cause leaves
    // out the file's name, which moves on with the clock).
    // Recording resumes, and is told so, once the new file takes frames.
    const QString camera = loggedLocation(m_config->cameraLocation);
    QString cause, text;
    try {
        startRecorder(newRecordingFileName(), m_currentDecoding.frameSize);
        return;
    } catch (const RecorderError &e) {
        cause = lossCause(e);
        text = recorderFailure(e);
    } catch (const std::exception &e) {
        cause = text = QString::fromUtf8(e.what());
    }
    if (cause != m_lostRecordingError)
        log(QStringLiteral("Recording"), QStringLiteral("%1: not recording, %2").arg(camera, text));
    m_lostRecordingError = cause;
}

void CameraPipeline::fitEmptyRecording(QSize frameSize)
{
    // A file opened before the camera's first frame took a stand-in size
    // and would crop every frame to it for the rest of the day; while
    // nothing is in it, it is made again at the size of the frames.
    if (!m_recorder || m_recordedFrames > 0 || frameSize.isEmpty()
        || frameSize == QSize(m_recorder->width, m_recorder->height))
        return;
    const QString name = m_recorder->filename;
    m_recorder->close();
    m_recorder.reset();
    openRecorder(name, frameSize);
}

double CameraPipeline::recordedSeconds() const { return m_recorder ? m_recorder->positionSec() : 0.0; }

QString CameraPipeline::recordingFileName() const
{
    if (m_recorder && isRecording(m_mode))
        return m_recorder->filename;
    return {};
}

// ---------------------------------------------------------------- commands

void CameraPipeline::uploadConfiguration()
{
    if (m_closing)
        return;
    m_uploadStartMs = nowMs();
    m_busyReconfiguring = true;
    clearPicture();
    setNotice(QString::fromLatin1(kSendingConfigurationText), true);
    applyCredentials();
    const ModelProtocol &post = m_config->configPost();
    m_commandThread->queuePost(cameraCommands::commandAddress(m_config->httpAddress, post.configUrl),
        cameraCommands::configUploadLines(post.configResolution, m_config->cameraResolution, post.configCompressionrate,
            post.configFrameRate, m_config->frameRate, post.configSave));
}

void CameraPipeline::sendPanTilt(double horizontalPercent, double verticalPercent)
{
    if (m_closing)
        return;
    const int h = cameraCommands::panTiltHorizontalValue(horizontalPercent);
    const int v = cameraCommands::panTiltVerticalValue(verticalPercent);
    applyCredentials();
    m_commandThread->queuePost(cameraCommands::commandAddress(m_config->httpAddress, m_config->panTilt().panTiltUrl),
        cameraCommands::panTiltLines(h, v));
    m_motionGraceStartMs = nowMs();
}

void CameraPipeline::uploadDone(const QString &)
{
    m_busyReconfiguring = false;
    setNotice(m_notice, false);
}

void CameraPipeline::checkUploadTimeout()
{
    if (!m_busyReconfiguring || nowMs() - m_uploadStartMs <= int64_t(uploadTimeoutSec) * 1000)
        return;
    // The text changes where it stands; a hidden notice stays hidden.
    setNotice(QString::fromLatin1(kUploadFailedText), m_noticeVisible);
    m_busyReconfiguring = false;
    if (m_streamThread)
        m_streamThread->abort();
}
