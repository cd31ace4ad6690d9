#pragma once
// A frame as the camera sent it, kept compressed while it waits (to be
// recorded on motion, replayed, made a still): 55 KB instead of 0.9 MB for
// a 640x480 picture.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>

#include <cstdint>

struct CameraFrame {
    QByteArray jpeg; // the camera's own bytes; empty for a frame that came as a picture
    // The whole picture with its overlays, where one exists anyway (a frame
    // that came as a picture, or was decoded whole for other reasons).
    QImage picture;
    QSize size; // the frame's own size
    bool damaged = false; // it only decoded with the decoder's repairs
    QDateTime time; // when it arrived, as its overlay tells it
    int64_t arrivalMs = 0; // the same on the owner's millisecond count
};
