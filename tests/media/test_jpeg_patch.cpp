#include "media/jpeg.h"
#include "media/jpeg_patch.h"

#include <gtest/gtest.h>

#include <QImage>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A camera's picture: gradients under noise, so every block carries detail
// and a misplaced block shows.
QImage cameraPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    std::uint32_t seed = 0x2545F491;
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            line[x * 3] = uchar(std::clamp(x * 255 / w + noise, 0, 255));
            line[x * 3 + 1] = uchar(std::clamp(y * 255 / h + noise, 0, 255));
            line[x * 3 + 2] = uchar(std::clamp(64 + (x + y) * 128 / (w + h) - noise, 0, 255));
        }
    }
    return image;
}

enum class Kind { Encoder420, Sampling444, Sampling422, Grey, Progressive420 };

struct KindInfo {
    Kind kind;
    const char *name;
    QSize mcu;
};

const KindInfo kKinds[] = {
    {Kind::Encoder420, "4:2:0 (JpegEncoder)", {16, 16}},
    {Kind::Sampling444, "4:4:4", {8, 8}},
    {Kind::Sampling422, "4:2:2", {16, 8}},
    {Kind::Grey, "grey", {8, 8}},
    {Kind::Progressive420, "progressive 4:2:0", {16, 16}},
};

// Not libjpeg's default of 75: a region coded with the default tables instead of
// the camera's would then show.
constexpr int kQuality = 60;

QByteArray turboJpeg(const QImage &picture, int sampling, int flags)
{
    tjhandle handle = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    QByteArray out;
    if (tjCompress2(handle, picture.constBits(), picture.width(), int(picture.bytesPerLine()), picture.height(),
            TJPF_RGB, &jpeg, &size, sampling, kQuality, flags)
        == 0)
        out = QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(size));
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

QByteArray cameraJpeg(Kind kind, const QImage &picture)
{
    switch (kind) {
    case Kind::Encoder420: return jpegEncode(picture, kQuality);
    case Kind::Sampling444: return turboJpeg(picture, TJSAMP_444, 0);
    case Kind::Sampling422: return turboJpeg(picture, TJSAMP_422, 0);
    case Kind::Grey: return turboJpeg(picture, TJSAMP_GRAY, 0);
    case Kind::Progressive420: return turboJpeg(picture, TJSAMP_420, TJFLAG_PROGRESSIVE);
    }
    return {};
}

QImage decoded(const QByteArray &jpeg)
{
    JpegDecoder decoder;
    if (!decoder.loadFromBytes(jpeg))
        return {};
    return decoder.takeBitmap();
}

// Text-like, as the location and clock overlay: runs of ink and shadow in
// rows, the background showing between them. Placed by frame coordinates, so
// the same call draws the same on a whole frame (origin 0,0) and on the
// patcher's MCUs.
void drawText(QImage &pixels, QPoint origin, const QRect &area, QRgb ink, QRgb shadow)
{
    const QRect target = area.intersected(QRect(origin, pixels.size()));
    for (int y = target.top(); y <= target.bottom(); ++y) {
        for (int x = target.left(); x <= target.right(); ++x) {
            const unsigned hash = (unsigned(x / 3) * 2654435761u) ^ (unsigned(y / 2) * 40503u);
            const unsigned pick = (hash >> 13) % 8;
            if (pick < 3)
                pixels.setPixel(x - origin.x(), y - origin.y(), ink);
            else if (pick == 3)
                pixels.setPixel(x - origin.x(), y - origin.y(), shadow);
        }
    }
}

// Mean absolute difference per channel over rect (0 for an empty rect).
double meanError(const QImage &a, const QImage &b, const QRect &rect)
{
    long long sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar *p = a.constScanLine(y) + rect.left() * 3;
        const uchar *q = b.constScanLine(y) + rect.left() * 3;
        for (int i = 0; i < rect.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return rect.isEmpty() ? 0.0 : double(sum) / (double(rect.width()) * rect.height() * 3);
}

// Pixels outside except that differ between a and b.
int differingOutside(const QImage &a, const QImage &b, const QRect &except)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            if (!except.contains(x, y) && std::memcmp(p + x * 3, q + x * 3, 3) != 0)
                ++count;
        }
    }
    return count;
}

// The marker segments of a JPEG's header, up to and including start-of-scan.
struct Segment {
    int marker;
    QByteArray payload;
};

std::vector<Segment> headerSegments(const QByteArray &jpeg)
{
    std::vector<Segment> segments;
    const auto byte = [&](qsizetype at) { return int(uchar(jpeg.at(at))); };
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const int length = byte(at + 2) << 8 | byte(at + 3);
        segments.push_back({marker, jpeg.mid(at + 4, length - 2)});
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
}

bool hasSegment(const QByteArray &jpeg, int marker)
{
    for (const Segment &s : headerSegments(jpeg)) {
        if (s.marker == marker)
            return true;
    }
    return false;
}

// Quantisation tables by slot, as the DQT segments give them.
std::map<int, std::vector<int>> quantTables(const QByteArray &jpeg)
{
    std::map<int, std::vector<int>> tables;
    for (const Segment &s : headerSegments(jpeg)) {
        if (s.marker != 0xDB)
            continue;
        for (qsizetype at = 0; at < s.payload.size();) {
            const int wide = uchar(s.payload.at(at)) >> 4, slot = uchar(s.payload.at(at)) & 15;
            ++at;
            std::vector<int> &table = tables[slot];
            table.clear();
            for (int i = 0; i < 64 && at < s.payload.size(); ++i, at += wide ? 2 : 1)
                table.push_back(
                    wide ? uchar(s.payload.at(at)) << 8 | uchar(s.payload.at(at + 1)) : uchar(s.payload.at(at)));
        }
    }
    return tables;
}

// Frame header: its marker (C0 baseline, C2 progressive) and per component
// its sampling factors and table slot.
std::pair<int, QByteArray> frameHeader(const QByteArray &jpeg)
{
    for (const Segment &s : headerSegments(jpeg)) {
        if (s.marker >= 0xC0 && s.marker <= 0xC2)
            return {s.marker, s.payload.mid(5)};
    }
    return {0, {}};
}

QByteArray withoutHuffmanTables(const QByteArray &jpeg)
{
    QByteArray out = jpeg.left(2);
    for (const Segment &s : headerSegments(jpeg)) {
        if (s.marker == 0xDA)
            break;
        if (s.marker != 0xC4) {
            const int length = int(s.payload.size()) + 2;
            out += char(0xFF);
            out += char(s.marker);
            out += char(length >> 8);
            out += char(length & 0xFF);
            out += s.payload;
        }
    }
    const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return out + jpeg.mid(scan);
}

// What the recorder writes about the output, whatever was drawn: same
// geometry and quantisation, baseline, its own Huffman tables.
void expectRecordable(const QByteArray &camera, const QByteArray &out, const char *what)
{
    EXPECT_EQ(quantTables(out), quantTables(camera)) << what;
    const auto [outMarker, outComponents] = frameHeader(out);
    EXPECT_EQ(outMarker, 0xC0) << what << ": not baseline";
    EXPECT_EQ(outComponents, frameHeader(camera).second) << what << ": sampling or table slots differ";
    EXPECT_TRUE(hasSegment(out, 0xC4)) << what << ": no Huffman tables";
}

struct Geometry {
    const char *what;
    QSize frame;
    QRect area;
};

const Geometry kGeometries[] = {
    {"overlay at the top right", {640, 480}, {430, 4, 200, 14}},
    {"touching the right edge of an odd-sized frame", {650, 486}, {500, 6, 150, 14}},
    {"within one MCU", {640, 480}, {67, 34, 4, 4}},
    {"half outside, top right", {640, 480}, {600, -10, 80, 30}},
    {"half outside the bottom right corner of an odd-sized frame", {650, 486}, {610, 477, 80, 20}},
    {"the whole frame (more bytes than the camera's)", {640, 480}, {0, 0, 640, 480}},
};

QRect wholeMcus(const QRect &area, QSize mcu, QSize frame)
{
    const QRect clipped = area.intersected(QRect(QPoint(), frame));
    const int left = clipped.left() / mcu.width() * mcu.width();
    const int top = clipped.top() / mcu.height() * mcu.height();
    const int right = std::min((clipped.right() / mcu.width() + 1) * mcu.width(), frame.width());
    const int bottom = std::min((clipped.bottom() / mcu.height() + 1) * mcu.height(), frame.height());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace

// Over every kind of camera JPEG and every place of the overlay: the frame
// outside the overlay's MCUs is the camera's to the byte, and within them the
// drawing comes out no worse than decoding, drawing and compressing the whole
// frame again. One patcher does all, as the recorder reuses it.
TEST(JpegBlockPatcher, RecodesOnlyTheOverlaysMcusForEveryKindAndPlace)
{
    JpegBlockPatcher patcher;
    JpegEncoder encoder;
    QByteArray out, today;
    for (const Geometry &g : kGeometries) {
        const QImage picture = cameraPicture(g.frame.width(), g.frame.height());
        for (const KindInfo &k : kKinds) {
            const std::string what = std::string(k.name) + ", " + g.what;
            SCOPED_TRACE(what);
            const QByteArray camera = cameraJpeg(k.kind, picture);
            const QImage cameraFrame = decoded(camera);
            ASSERT_FALSE(cameraFrame.isNull());
            const QRgb ink = k.kind == Kind::Grey ? qRgb(255, 255, 255) : qRgb(255, 230, 0);
            const QRgb shadow = qRgb(0, 0, 0);
            const QRect mcus = wholeMcus(g.area, k.mcu, g.frame);

            int draws = 0;
            const bool patched = patcher.patch(
                camera, g.area,
                [&](QImage &pixels, QPoint origin) {
                    ++draws;
                    // The MCUs under the area, at their place in the frame.
                    EXPECT_EQ(QRect(origin, pixels.size()), mcus);
                    EXPECT_LT(meanError(pixels, cameraFrame.copy(mcus), pixels.rect()), 1.5);
                    drawText(pixels, origin, g.area, ink, shadow);
                },
                out);
            ASSERT_TRUE(patched) << patcher.lastError().toStdString();
            EXPECT_EQ(draws, 1);
            expectRecordable(camera, out, what.c_str());

            const QImage result = decoded(out);
            ASSERT_EQ(result.size(), g.frame);
            EXPECT_EQ(differingOutside(result, cameraFrame, mcus), 0);

            // Today's path: the whole frame decoded, drawn and compressed again.
            QImage expected = cameraFrame.copy();
            drawText(expected, QPoint(), g.area, ink, shadow);
            ASSERT_TRUE(encoder.encode(expected, kQuality, today));
            const double todayError = meanError(decoded(today), expected, mcus);
            const double patchError = meanError(result, expected, mcus);
            EXPECT_LE(patchError, todayError * 1.1 + 0.5) << "today's path " << todayError;
        }
    }
}

// No overlay, or one wholly outside the frame: the camera's coefficients go
// out as they came (only the Huffman coding may differ), without a draw.
TEST(JpegBlockPatcher, EmptyAreaCopiesTheCameraFrame)
{
    JpegBlockPatcher patcher;
    QByteArray out;
    const QImage picture = cameraPicture(650, 486);
    const QRect areas[] = {QRect(), QRect(700, 0, 50, 10), QRect(-60, -20, 50, 10)};
    for (const KindInfo &k : kKinds) {
        const QByteArray camera = cameraJpeg(k.kind, picture);
        for (const QRect &area : areas) {
            bool drawn = false;
            ASSERT_TRUE(patcher.patch(
                camera, area, [&](QImage &, QPoint) { drawn = true; }, out))
                << k.name;
            EXPECT_FALSE(drawn) << k.name;
            expectRecordable(camera, out, k.name);
            const QImage result = decoded(out);
            ASSERT_EQ(result.size(), picture.size()) << k.name;
            EXPECT_EQ(differingOutside(result, decoded(camera), QRect()), 0) << k.name;
        }
    }
}

// The recorder hands in the same array frame after frame: its buffer takes
// the output, no new one per frame.
TEST(JpegBlockPatcher, OutputReusesTheCallersBuffer)
{
    const QByteArray camera = jpegEncode(cameraPicture(640, 480), kQuality);
    const QRect area(430, 4, 200, 14);
    const auto draw = [&](QImage &pixels, QPoint origin) {
        drawText(pixels, origin, area, qRgb(255, 230, 0), qRgb(0, 0, 0));
    };
    JpegBlockPatcher patcher;
    QByteArray out;
    out.reserve(camera.size() * 2);
    const char *buffer = out.constData();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(patcher.patch(camera, area, draw, out));
        EXPECT_EQ(out.constData(), buffer) << frame;
        ASSERT_TRUE(patcher.patch(camera, QRect(), draw, out));
        EXPECT_EQ(out.constData(), buffer) << frame;
    }
}

// Many cameras send frames without Huffman tables, relying on the standard
// ones. The patched frame brings its own, and is the same as from the frame
// with tables.
TEST(JpegBlockPatcher, FrameWithoutHuffmanTablesGetsThem)
{
    const QByteArray camera = jpegEncode(cameraPicture(640, 480), kQuality);
    const QByteArray bare = withoutHuffmanTables(camera);
    ASSERT_FALSE(hasSegment(bare, 0xC4));
    ASSERT_EQ(differingOutside(decoded(bare), decoded(camera), QRect()), 0) << "the fixture lost more than its tables";

    JpegBlockPatcher patcher;
    const QRect area(430, 4, 200, 14);
    const auto draw = [&](QImage &pixels, QPoint origin) {
        drawText(pixels, origin, area, qRgb(255, 230, 0), qRgb(0, 0, 0));
    };
    QByteArray fromBare, fromCamera;
    ASSERT_TRUE(patcher.patch(bare, area, draw, fromBare)) << patcher.lastError().toStdString();
    ASSERT_TRUE(patcher.patch(camera, area, draw, fromCamera));
    expectRecordable(camera, fromBare, "without tables");
    EXPECT_EQ(fromBare, fromCamera);
    EXPECT_EQ(decoded(fromBare).size(), QSize(640, 480));
}

// What the caller must take the whole-frame path for: false, out emptied, a
// message, and the patcher still works on the next frame.
TEST(JpegBlockPatcher, UnusableFramesAndDrawsFailCleanly)
{
    const QImage picture = cameraPicture(320, 240);
    const QByteArray good = jpegEncode(picture, kQuality);
    const qsizetype scan = good.indexOf(QByteArray("\xFF\xDA", 2));
    QByteArray cmyk;
    {
        QImage four(64, 48, QImage::Format_RGB32);
        four.fill(Qt::cyan);
        tjhandle handle = tjInitCompress();
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle, four.constBits(), 64, 0, 48, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 80, 0) == 0)
            cmyk = QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(size));
        tjFree(jpeg);
        tjDestroy(handle);
    }
    ASSERT_FALSE(cmyk.isEmpty());
    // A zero quantisation step: decodable, but the encoder would divide by it.
    QByteArray zeroStep = good;
    zeroStep[good.indexOf(QByteArray("\xFF\xDB", 2)) + 4 + 1 + 10] = 0;
    // Extraneous bytes before the end marker: libjpeg warns and goes on.
    QByteArray junkBeforeEnd = good;
    junkBeforeEnd.insert(good.size() - 2, QByteArray(64, char(0x12)));

    const QRect area(200, 4, 100, 14);
    const JpegBlockPatcher::Draw overlay = [&](QImage &pixels, QPoint origin) {
        drawText(pixels, origin, area, qRgb(255, 255, 0), qRgb(0, 0, 0));
    };
    const JpegBlockPatcher::Draw throws = [](QImage &, QPoint) { throw std::runtime_error("font missing"); };
    const JpegBlockPatcher::Draw reshapes = [](QImage &pixels, QPoint) {
        pixels = pixels.convertToFormat(QImage::Format_ARGB32);
    };
    const struct {
        const char *why;
        QByteArray bytes;
        JpegBlockPatcher::Draw draw;
    } cases[] = {
        {"empty", QByteArray(), overlay},
        {"not a JPEG", QByteArray("hello, this is not a picture at all"), overlay},
        {"start and end of image only", QByteArray("\xFF\xD8\xFF\xD9", 4), overlay},
        {"cut in the header", good.left(scan / 2), overlay},
        {"cut in the scan", good.left(good.size() * 2 / 3), overlay},
        {"cut in the scan, nothing drawn", good.left(good.size() * 2 / 3), {}},
        {"junk before the end marker", junkBeforeEnd, overlay},
        {"CMYK", cmyk, overlay},
        {"zero quantisation step", zeroStep, overlay},
        {"draw throws", good, throws},
        {"draw changes the format", good, reshapes},
    };
    JpegBlockPatcher patcher;
    QByteArray out;
    for (const auto &c : cases) {
        out = "left from the last frame";
        EXPECT_FALSE(patcher.patch(c.bytes, area, c.draw, out)) << c.why;
        EXPECT_TRUE(out.isEmpty()) << c.why;
        EXPECT_FALSE(patcher.lastError().isEmpty()) << c.why;

        ASSERT_TRUE(patcher.patch(good, area, overlay, out)) << c.why << ": " << patcher.lastError().toStdString();
        EXPECT_EQ(decoded(out).size(), picture.size()) << c.why;
        EXPECT_TRUE(patcher.lastError().isEmpty()) << c.why;
    }
    EXPECT_FALSE(patcher.patch(nullptr, 100, area, overlay, out));
}
