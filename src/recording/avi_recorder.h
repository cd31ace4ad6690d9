#pragma once
// AVI recorder for one camera. Its pipeline sets the size and frame time,
// selects a codec by fourCc, opens, adds frames and closes, all on its own
// (main) thread. Compression and file writing run on a writer thread the
// recorder owns, in order, behind a bounded queue, so a slow encoder or disk
// never stalls the frame path of the other cameras.
//
// When the queue is full the frame is dropped and counted rather than
// blocking the main thread (which serves every camera and the windows);
// onFramesDropped reports drops at most once a second and once more at close.
//
// About once a second (flushIntervalMs) the writer brings the header's frame
// counts and the first RIFF's sizes up to date and hands everything to the
// operating system, so a station killed mid-recording leaves a file that
// plays up to the last flush; only the index at the end is missing, and
// readers rebuild it by scanning. No fsync: a kill loses nothing flushed, a
// power cut may. Files grow past 1 GB and 2 GB as OpenDML AVI (RIFF "AVIX"
// segments with "indx"/"ix00" indexes); the first segment keeps its "idx1".
//
// A camera pipeline uses it like this (every call may throw RecorderError):
//   rec.width = frame.width(); rec.height = frame.height(); // 320x240 without a frame
//   rec.frameTime = recordingFrameTime(frameRate);
//   rec.filename = buildRecordingFileName(videoFolder, cameraLocation, now);
//   rec.selectCodec(cameraCodec); rec.open();
//   rec.addArrivedFrame(frame, arrivalMs); // placed in real time on the file's grid
//   rec.close(); // waits for the queue (a few frames' compression); no frame, no file
//
// A write failure (a full disk, a vanished drive) breaks the file: the writer
// writes nothing more into it, and the next add throws the failure once, with
// the file's name and the system's reason. Close it to keep what was written.

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include "recording/frame_overlay.h"
#include "recording/frame_timeline.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class RecorderError : public std::runtime_error {
public:
    explicit RecorderError(
        const QString &message, const QString &fileName = QString(), const QString &reason = QString())
        : std::runtime_error(message.toStdString()), m_fileName(fileName), m_reason(reason)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    // The file a failure concerns and the system's words for why; empty
    // when it concerns no file or the system gave no reason.
    QString fileName() const { return m_fileName; }
    QString reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

// "<video folder><location>_<yyyymmdd_hhmmss>.avi". The folder carries its
// closing delimiter; the location is made safe for a file name.
QString buildRecordingFileName(const QString &videoFolder, const QString &location, const QDateTime &opened);

// Number of times a frame added with this duration is written: one per whole
// frame time, plus one. A negative duration counts as 0.
int64_t frameCopies(int durationMs, int frameTimeMs);

// The recorder's frameTime for a camera's frameRate: 1000 / frameRate,
// 125 ms below 1.
int recordingFrameTime(int frameRate);

// The entry for "no codec": recording modes are refused with it.
inline constexpr const char *kNoCompressionEntry = "No Compression";

// Codec entries for the options dialogs: "No Compression" first, then one
// "FOURCC name" entry (name at most 16 characters) per fourCc that an
// encoder on this machine writes into AVI from 24-bit frames of this size.
// Probes each encoder once per call (a few hundred ms): call it when a
// dialog opens, not per frame.
QStringList listCodecs(int width, int height);

// A frame for the file: a picture to compress, or the camera's own JPEG with
// the overlay to put on it (then picture may be null).
struct RecordedFrame {
    QImage picture;
    QByteArray jpeg;
    OverlayStamp overlay;
    bool isNull() const { return picture.isNull() && jpeg.isEmpty(); }
};

class AviRecorder {
public:
    AviRecorder();
    ~AviRecorder(); // closes like close()
    AviRecorder(const AviRecorder &) = delete;
    AviRecorder &operator=(const AviRecorder &) = delete;

    // ---- settings, read by selectCodec() and open() ----
    int width = 320;
    int height = 240;
    int frameTime = 125; // ms per written frame; the stream's time scale
    bool stretch = false; // frames are centred, never scaled
    int pixelFormat = 24; // bits per pixel of the pictures; only 24
    int quality = 5000; // 0..10000, each encoder maps it to its own scale
    QString filename;
    int maxQueuedFrames = 25; // frames waiting for the writer before drops
    int flushIntervalMs = 1000;

    // Called on the thread that calls addFrame/Close with the number of
    // frames dropped since the last report.
    std::function<void(int64_t dropped)> onFramesDropped;

    // Finds an encoder for 24-bit frames of width x height that writes this
    // fourCc (first four characters). Empty selects no codec: frames are
    // then stored uncompressed. Throws "No compressor for <fourCc> available".
    void selectCodec(const QString &fourCC);
    QString fourCc() const;

    // Replaces filename and writes the AVI header. Throws RecorderError
    // with the texts of a locked old file, an uncreatable file or stream;
    // failures of the file carry its name and the system's reason.
    void open();
    bool isOpen() const;

    // Queues the bitmap, centred on black at width x height, to be written
    // frameCopies(durationMs, frameTime) times; compressed once. Throws
    // "Video must be initialized." when not open, and once the text of a
    // write failure on the writer thread (the frame is still queued).
    // Returns false when the frame was dropped (the queue was full).
    bool addFrame(const QImage &bitmap, int durationMs);

    // A frame as it arrived from the camera (arrivalMs on any steady count
    // of milliseconds): it is held until the next one arrives, then written
    // as often as FrameTimeline says, so the file plays in real time; the
    // last one is written by close(). Returns false when a frame was dropped
    // (the queue was full). Throws as addFrame does.
    bool addArrivedFrame(const QImage &bitmap, int64_t arrivalMs)
    {
        return addArrivedFrame(RecordedFrame{bitmap, {}, {}}, arrivalMs);
    }
    // The same for a frame that may come as the camera's JPEG: a Motion JPEG
    // file stores that JPEG as it is, or with only the blocks under its
    // overlay coded again (see takesCameraJpeg), so the picture suffers no
    // second generation of loss; anything else is decoded, gets its overlay
    // and is compressed as a picture would be.
    bool addArrivedFrame(const RecordedFrame &frame, int64_t arrivalMs);
    // Whether a camera JPEG of this size is stored without compressing the
    // whole frame again (open, Motion JPEG, the file's size).
    bool takesCameraJpeg(QSize frameSize) const;
    // Where the newest arrived frame lies in the file, in seconds.
    double positionSec() const;

    // Writes the held arrived frame, waits until every queued frame is in
    // the file (nothing more after a write failure), finishes the file and
    // releases it. A file that got no frame is removed (players refuse a
    // bare header), but only while it is still the one this open() created.
    // Never throws: lastError() tells whether finishing failed.
    void close();

    // ---- counters (the owner's thread) ----
    int64_t framesWritten() const; // frames in the file, copies included
    // Frames the system has taken (the last flush succeeded); a full disk
    // shows up at the flush, so only this proves the file is growing.
    int64_t framesStored() const;
    int64_t droppedFrames() const; // adds refused because the queue was full
    // How the frames in the file were made, copies not counted: the camera's
    // JPEG as sent, with its overlay blocks coded again, compressed whole.
    struct Sources {
        int64_t asSent = 0, overlayBlocks = 0, compressed = 0;
    };
    Sources sources() const;
    QString lastError() const;

private:
    struct Writer;
    std::unique_ptr<Writer> m_writer; // exists while open
    std::unique_ptr<FrameTimeline> m_timeline; // exists while open
    RecordedFrame m_heldFrame; // the newest arrived frame, written when the next one comes
    QString m_fourCC;
    QString m_lastError;
    int64_t m_droppedTotal = 0; // main thread
    int64_t m_droppedUnreported = 0;
    int64_t m_lastDropReportMs = 0;
    int64_t m_writtenAtClose = 0;
    Sources m_sourcesAtClose;

    void reportDrops(bool force);
    bool queueFrame(const RecordedFrame &frame, int64_t copies, bool mayDrop);
};
