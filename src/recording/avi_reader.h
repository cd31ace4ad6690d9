#pragma once
// Reading a recording back: the video stream header as written, and what
// libavformat finds in the file.

#include <QImage>
#include <QString>

#include <cstdint>

struct AviInfo {
    bool valid = false; // the file opened as AVI with a video stream
    // From the first "strh" of type "vids" (the stream header as stored).
    QString handler; // fccHandler, the fourCc
    uint32_t scale = 0; // dwScale: scale / rate seconds per frame
    uint32_t rate = 0; // dwRate
    uint32_t quality = 0; // dwQuality
    uint32_t length = 0; // dwLength: frames as the header counts them
    int width = 0; // rcFrame right and bottom
    int height = 0;
    // From libavformat.
    QString codec; // decoder name, "mjpeg", "mpeg4"...
    int64_t frames = -1; // packets counted when asked, else -1
    int64_t keyFrames = -1;
    double seconds = 0; // frames (or length) x scale / rate
};

// Never throws; valid is false when the file cannot be read as AVI.
// countFrames reads every packet (slow for large files, but exact even for
// files whose header was never finished).
AviInfo readAviInfo(const QString &fileName, bool countFrames = false);

// Decodes the frame at this index (0 based) of the first video stream into
// an RGB888 picture; null when there is no such frame.
QImage readAviFrame(const QString &fileName, int64_t index);
