// Fuzzes the frame extractor with camera streams cut into blocks the way both
// receive modes deliver them: raw blocks that still hold the HTTP response
// head, and parsed-mode writes handed over one write late by the receive
// stream's hook. Also feeds the POST body encoder. Checks that every frame
// is a slice that opens with FF and ends with FF D9 above the size limit, and
// that the receive buffer stays bounded.

#include "camera/frame_extractor.h"
#include "common/byte_buffer.h"
#include "media/jpeg.h"
#include "net/http_client.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckFrame(ByteBuffer &jpeg)
{
    const std::int64_t n = jpeg.size();
    const std::uint8_t *d = jpeg.memory();
    Check(n > 502);
    Check(d[0] == 0xFF && d[n - 2] == 0xFF && d[n - 1] == 0xD9);
    Check(jpeg.position() == 0);
}

// One run: signature choice and block sizes come from the first bytes.
void RunExtractor(const std::uint8_t *data, std::size_t size, bool raw)
{
    static const char *const signatures[] = {"FFD8FFE200", "FFD8", "FFD8FFE0", "", "ZZ", "FFD8FFE20"};
    const std::uint8_t selector = data[0];
    const std::size_t blockUnit = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    FrameExtractor proc;
    proc.setActive((selector & 0x40) == 0 || (selector & 0x08));
    proc.setSignature(QString::fromLatin1(signatures[selector % 6]));
    proc.onFrame = [](FrameExtractor &, const QImage &bitmap, ByteBuffer &jpeg) {
        CheckFrame(jpeg);
        Check(bitmap.format() == QImage::Format_RGB888);
    };
    auto bounded = [&](std::size_t block) {
        Check(proc.bufferedBytes() <= FrameExtractor::kBufferLimit + static_cast<std::int64_t>(block));
    };

    if (raw) {
        static const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n";
        proc.processData(nullptr, reinterpret_cast<const std::uint8_t *>(head), sizeof head - 1);
        for (std::size_t at = 0, i = 0; at < size; ++i) {
            const std::size_t n = std::min(size - at, blockUnit * (1 + i % 7) * 16);
            proc.processData(nullptr, data + at, static_cast<std::int64_t>(n));
            bounded(n);
            at += n;
            if (i == 3 && (selector & 0x20))
                proc.resetBuffers(); // a reconnect in the middle
        }
    } else {
        ChunkedBuffer receive;
        std::size_t lastWrite = 0;
        receive.onChunk = [&](ChunkedBuffer &stream) {
            Check(static_cast<std::size_t>(stream.size()) == lastWrite);
            proc.processData(nullptr, stream.memory(), stream.size());
            bounded(static_cast<std::size_t>(stream.size()));
            stream.clear();
        };
        for (std::size_t at = 0, i = 0; at < size; ++i) {
            const std::size_t n = std::min(size - at, blockUnit * (1 + (i * 5) % 11));
            receive.write(data + at, static_cast<std::int64_t>(n));
            lastWrite = n;
            at += n;
        }
    }
}

void RunPostBody(const std::uint8_t *data, std::size_t size)
{
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)).split(QLatin1Char('\n'));
    const QByteArray body = HttpClient::encodePostBody(lines);
    // Encoded values never carry a raw separator or blank.
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && eq + 1 < line.size() && lines.size() == 1)
            Check(!body.mid(body.indexOf('=') + 1).contains(' '));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // FUZZ_SEED_DIR: write a few real camera streams as a starting corpus.
    const QString dir = QString::fromLocal8Bit(std::getenv("FUZZ_SEED_DIR"));
    if (dir.isEmpty())
        return 0;
    QDir().mkpath(dir);
    JpegEncoder encoder;
    QByteArray stream;
    for (int k = 0; k < 3; ++k) {
        // Large enough that the end marker lies beyond the 500-byte limit.
        QImage image(64 + 16 * k, 48, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor((x * 37 + k * 50) & 255, (y * 53) & 255, ((x ^ y) * 7) & 255));
        QByteArray jpeg;
        encoder.encode(image, 50, jpeg);
        jpeg = jpeg.left(2) + QByteArray("\xFF\xE2\x00\x06seed", 8) + jpeg.mid(2);
        stream += "--b\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n";
    }
    for (char selector : {'\x00', '\x01', '\x80'}) {
        QFile f(
            QDir(dir).filePath(QStringLiteral("seed-%1").arg(static_cast<int>(static_cast<unsigned char>(selector)))));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(1, selector) + QByteArray(1, '\x07') + stream);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    switch (data[0] >> 6) {
    case 0:
    case 1: RunExtractor(data, size, true); break;
    case 2: RunExtractor(data, size, false); break;
    default: RunPostBody(data + 1, size - 1); break;
    }
    return 0;
}
