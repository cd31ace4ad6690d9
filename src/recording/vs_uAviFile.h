#pragma once
// Reading a recording back: the video stream header as written, and what
// libavformat finds in the file.

#include <QImage>
#include <QString>

#include <cstdint>

struct TAviInfo {
    bool Valid = false;      // the file opened as AVI with a video stream
    // From the first "strh" of type "vids" (the stream header as stored).
    QString Handler;         // fccHandler, the FourCC
    uint32_t Scale = 0;      // dwScale: Scale / Rate seconds per frame
    uint32_t Rate = 0;       // dwRate
    uint32_t Quality = 0;    // dwQuality
    uint32_t Length = 0;     // dwLength: frames as the header counts them
    int Width = 0;           // rcFrame right and bottom
    int Height = 0;
    // From libavformat.
    QString Codec;           // decoder name, "mjpeg", "mpeg4"...
    int64_t Frames = -1;     // packets counted when asked, else -1
    int64_t KeyFrames = -1;
    double Seconds = 0;      // Frames (or Length) x Scale / Rate
};

// Never throws; Valid is false when the file cannot be read as AVI.
// countFrames reads every packet (slow for large files, but exact even for
// files whose header was never finished).
TAviInfo ReadAviInfo(const QString &fileName, bool countFrames = false);

// Decodes the frame at this index (0 based) of the first video stream into
// an RGB888 picture; null when there is no such frame.
QImage ReadAviFrame(const QString &fileName, int64_t index);
