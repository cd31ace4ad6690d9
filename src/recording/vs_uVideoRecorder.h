#pragma once
// AVI recorder for one camera view. The view sets the size and frame time,
// selects a codec by FourCC, opens, adds frames and closes, all on its own
// (main) thread. Compression and file writing run on a writer thread the
// recorder owns, in order, behind a bounded queue, so a slow encoder or disk
// never stalls the frame path of the other cameras.
//
// When the queue is full the frame is dropped and counted rather than
// blocking the main thread (which serves every camera and the windows);
// OnFramesDropped reports drops at most once a second and once more at close.
//
// About once a second (FlushIntervalMs) the writer brings the header's frame
// counts and the first RIFF's sizes up to date and hands everything to the
// operating system, so a station killed mid-recording leaves a file that
// plays up to the last flush; only the index at the end is missing, and
// readers rebuild it by scanning. No fsync: a kill loses nothing flushed, a
// power cut may. Files grow past 1 GB and 2 GB as OpenDML AVI (RIFF "AVIX"
// segments with "indx"/"ix00" indexes); the first segment keeps its "idx1".
//
// A camera view uses it like this (every call may throw ERecorderError):
//   rec.Width = frame.width(); rec.Height = frame.height(); // 320x240 without a frame
//   rec.FrameTime = RecordingFrameTime(FrameRate);
//   rec.filename = BuildRecordingFileName(FolderVideo, CameraLocation, now);
//   rec.SelectCodec(CameraCodec); rec.Open();
//   rec.AddFrame(frame, ContinuousFrameDuration(FrameRate)); // or MotionFrameDuration
//   rec.Close(); // waits for the queue (a few frames' compression); no frame, no file

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class ERecorderError : public std::runtime_error {
public:
    explicit ERecorderError(const QString &message, const QString &fileName = QString(),
                            const QString &reason = QString())
        : std::runtime_error(message.toStdString()), m_fileName(fileName), m_reason(reason) {}
    QString Message() const { return QString::fromStdString(what()); }
    // The file a failure concerns and the system's words for why; empty
    // when it concerns no file or the system gave no reason.
    QString FileName() const { return m_fileName; }
    QString Reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

// "<video folder><location>_<yyyymmdd_hhmmss>.avi". The folder carries its
// closing delimiter; the location is made safe for a file name.
QString BuildRecordingFileName(const QString &videoFolder, const QString &location,
                               const QDateTime &opened);

// Number of times a frame added with this duration is written: one per whole
// frame time, plus one. A negative duration counts as 0.
int64_t FrameCopies(int durationMs, int frameTimeMs);

// A camera view's frame timing at its FrameRate; below 1 every value is
// 125 ms. The frame time is the recorder's FrameTime; a continuous frame is
// shorter than it (written once), a motion frame 1 ms longer (written twice).
int RecordingFrameTime(int frameRate);      // 1000 / FrameRate
int ContinuousFrameDuration(int frameRate); // 1000 / (FrameRate + 1)
int MotionFrameDuration(int frameRate);     // 1000 / FrameRate + 1

// The entry for "no codec": recording modes are refused with it.
inline constexpr const char *kNoCompressionEntry = "No Compression";

// Codec entries for the options dialogs: "No Compression" first, then one
// "FOURCC name" entry (name at most 16 characters) per FourCC that an
// encoder on this machine writes into AVI from 24-bit frames of this size.
// Probes each encoder once per call (a few hundred ms): call it when a
// dialog opens, not per frame.
QStringList ListCodecs(int width, int height);

class TVideoRecorder {
public:
    TVideoRecorder();
    ~TVideoRecorder(); // closes like Close()
    TVideoRecorder(const TVideoRecorder &) = delete;
    TVideoRecorder &operator=(const TVideoRecorder &) = delete;

    // ---- settings, read by SelectCodec and Open ----
    int Width = 320;
    int Height = 240;
    int FrameTime = 125;    // ms per written frame; the stream's time scale
    bool Stretch = false;   // frames are centred, never scaled
    int PixelFormat = 24;   // bits per pixel of the pictures; only 24
    int Quality = 5000;     // 0..10000, each encoder maps it to its own scale
    QString filename;
    int MaxQueuedFrames = 25; // frames waiting for the writer before drops
    int FlushIntervalMs = 1000;

    // Called on the thread that calls AddFrame/Close with the number of
    // frames dropped since the last report.
    std::function<void(int64_t dropped)> OnFramesDropped;

    // Finds an encoder for 24-bit frames of Width x Height that writes this
    // FourCC (first four characters). Empty selects no codec: frames are
    // then stored uncompressed. Throws "No compressor for <FourCC> available".
    void SelectCodec(const QString &fourCC);
    QString FourCC() const;

    // Replaces filename and writes the AVI header. Throws ERecorderError
    // with the texts of a locked old file, an uncreatable file or stream;
    // failures of the file carry its name and the system's reason.
    void Open();
    bool IsOpen() const;

    // Queues the bitmap, centred on black at Width x Height, to be written
    // FrameCopies(durationMs, FrameTime) times; compressed once. Throws
    // "Video must be initialized." when not open, and once the text of a
    // write failure on the writer thread (the frame is still queued).
    // Returns false when the frame was dropped (the queue was full).
    bool AddFrame(const QImage &bitmap, int durationMs);

    // Waits until every queued frame is in the file, finishes the file and
    // releases it. A file that got no frame is removed (players refuse a
    // bare header), but only while it is still the one this Open created.
    // Never throws: LastError() tells whether finishing failed.
    void Close();

    // ---- counters (the owner's thread) ----
    int64_t FramesWritten() const; // frames in the file, copies included
    int64_t DroppedFrames() const; // adds refused because the queue was full
    QString LastError() const;

private:
    struct TWriter;
    std::unique_ptr<TWriter> m_writer; // exists while open
    QString m_fourCC;
    QString m_lastError;
    int64_t m_droppedTotal = 0;    // main thread
    int64_t m_droppedUnreported = 0;
    int64_t m_lastDropReportMs = 0;
    int64_t m_writtenAtClose = 0;

    void ReportDrops(bool force);
};
