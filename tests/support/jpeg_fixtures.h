#pragma once
// Real JPEG frames shaped the way cameras send them.

#include "media/jpeg.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <turbojpeg.h>

namespace fixtures {

// Inserts an APP2 segment right after start-of-image, so the frame opens with
// FF D8 FF E2 00 like the cameras of the catalogue's default signature.
inline QByteArray withApp2(const QByteArray &jpeg)
{
    static const QByteArray kApp2("\xFF\xE2\x00\x0E"
                                  "fixture-app2",
        16);
    return jpeg.left(2) + kApp2 + jpeg.mid(2);
}

inline QByteArray jpegFrame(int w = 64, int h = 48, QColor colour = Qt::darkCyan, int seed = 0)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect((seed * 7) % w, (seed * 3) % h, w / 3, h / 3, Qt::yellow);
    painter.end();
    return withApp2(jpegEncode(image, 75));
}

// A decodable frame of exactly size bytes: a comment segment after the APP2
// segment pads it.
// The smallest frame the encoder makes: 8x8 grey, about 330 bytes.
inline QByteArray tinyJpeg()
{
    unsigned char pixels[64];
    for (int i = 0; i < 64; ++i)
        pixels[i] = static_cast<unsigned char>(i * 4);
    tjhandle handle = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels, 8, 8, 8, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 50, 0);
    const QByteArray jpeg(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(handle);
    return withApp2(jpeg);
}

inline QByteArray jpegOfSize(int size)
{
    const QByteArray base = tinyJpeg();
    const int pad = size - static_cast<int>(base.size()) - 4;
    if (pad < 0)
        return {};
    QByteArray com("\xFF\xFE", 2);
    com.append(static_cast<char>(((pad + 2) >> 8) & 0xFF));
    com.append(static_cast<char>((pad + 2) & 0xFF));
    com.append(QByteArray(pad, 'p'));
    return base.left(18) + com + base.mid(18);
}

inline QByteArray responseHead()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\n\r\n";
}

inline QByteArray part(const QByteArray &jpeg)
{
    return "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n"
        + jpeg + "\r\n";
}

} // namespace fixtures
