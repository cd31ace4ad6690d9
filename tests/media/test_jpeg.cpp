#include "media/jpeg.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <memory>

#include <turbojpeg.h>

namespace {

QImage testPicture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::white);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(JpegDecoder, EncodeDecodeRoundTripGivesRgb888OfTheSameSizeAndColours)
{
    const QByteArray jpeg = jpegEncode(testPicture(160, 120, QColor(200, 30, 40)), 90);
    ASSERT_GT(jpeg.size(), 100);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);

    JpegDecoder image;
    EXPECT_TRUE(image.bitmap().isNull());
    ASSERT_TRUE(image.loadFromBytes(jpeg));
    const QImage &bmp = image.bitmap();
    EXPECT_EQ(bmp.format(), QImage::Format_RGB888);
    EXPECT_EQ(bmp.size(), QSize(160, 120));
    EXPECT_TRUE(near(bmp.pixelColor(5, 5), QColor(200, 30, 40)));
    EXPECT_TRUE(near(bmp.pixelColor(80, 60), Qt::white));
}

TEST(JpegDecoder, NextDecodeReplacesPictureAndACallerCopyIsUnaffected)
{
    JpegDecoder image;
    ASSERT_TRUE(image.loadFromBytes(jpegEncode(testPicture(64, 48, Qt::red), 90)));
    const QImage kept = image.bitmap(); // what a view keeps of a frame
    ASSERT_TRUE(image.loadFromBytes(jpegEncode(testPicture(64, 48, Qt::blue), 90)));
    EXPECT_TRUE(near(image.bitmap().pixelColor(2, 2), Qt::blue));
    EXPECT_TRUE(near(kept.pixelColor(2, 2), Qt::red));

    // A change of size gives a picture of the new size.
    ASSERT_TRUE(image.loadFromBytes(jpegEncode(testPicture(32, 16, Qt::green), 90)));
    EXPECT_EQ(image.bitmap().size(), QSize(32, 16));
}

// Taken pictures are the consumer's own: drawing on one copies nothing, and
// once let go its buffer carries the next frames; pictures still held when
// the decoder goes stay whole (run under AddressSanitizer for the frees).
TEST(JpegDecoder, TakenPicturesAreOwnedAndTheirBuffersComeBack)
{
    const QByteArray red = jpegEncode(testPicture(64, 48, Qt::red), 90);
    const QByteArray blue = jpegEncode(testPicture(64, 48, Qt::blue), 90);
    auto image = std::make_unique<JpegDecoder>();
    ASSERT_TRUE(image->loadFromBytes(red));
    QImage first = image->takeBitmap();
    EXPECT_TRUE(image->bitmap().isNull());
    ASSERT_TRUE(first.isDetached());
    const uchar *firstBuffer = first.constBits();
    first.bits()[0] = 7;
    EXPECT_EQ(first.constBits(), firstBuffer) << "drawing on a taken picture copied it";

    ASSERT_TRUE(image->loadFromBytes(blue));
    QImage second = image->takeBitmap();
    EXPECT_NE(second.constBits(), firstBuffer) << "a held picture was overwritten";
    EXPECT_TRUE(near(first.pixelColor(20, 2), Qt::red));
    EXPECT_TRUE(near(second.pixelColor(20, 2), Qt::blue));

    first = QImage(); // let go: its buffer takes the next frame
    ASSERT_TRUE(image->loadFromBytes(red));
    EXPECT_EQ(image->bitmap().constBits(), firstBuffer);
    EXPECT_TRUE(near(image->bitmap().pixelColor(20, 2), Qt::red));

    // A new size never reuses a buffer of the old one.
    second = QImage();
    ASSERT_TRUE(image->loadFromBytes(jpegEncode(testPicture(96, 64, Qt::green), 90)));
    const QImage larger = image->takeBitmap();
    EXPECT_EQ(larger.size(), QSize(96, 64));
    EXPECT_TRUE(near(larger.pixelColor(95, 63), Qt::green));

    image.reset(); // the picture outlives its decoder
    EXPECT_TRUE(near(larger.pixelColor(1, 1), Qt::green));
}

TEST(JpegDecoder, UndecodableBytesReturnFalseWithoutThrowing)
{
    const QByteArray good = jpegEncode(testPicture(64, 48, Qt::red), 80);
    const struct {
        const char *why;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a JPEG", QByteArray("hello, this is not a picture at all")},
        {"start-of-image only", QByteArray("\xFF\xD8\xFF\xD9", 4)},
        {"header cut before the frame header", good.left(20)},
    };
    for (const auto &c : cases) {
        JpegDecoder image;
        EXPECT_FALSE(image.loadFromBytes(c.bytes)) << c.why;
        EXPECT_FALSE(image.lastError().isEmpty()) << c.why;
    }
}

TEST(JpegDecoder, TruncatedScanStillDecodesAsTheDecoderRecovers)
{
    const QByteArray good = jpegEncode(testPicture(320, 240, Qt::red), 80);
    JpegDecoder image;
    ASSERT_TRUE(image.loadFromBytes(good));
    EXPECT_FALSE(image.damaged());
    EXPECT_TRUE(image.loadFromBytes(good.left(good.size() * 2 / 3)));
    EXPECT_EQ(image.bitmap().size(), QSize(320, 240));
    EXPECT_TRUE(image.damaged()) << "a recovered frame must be told apart from a whole one";
}

namespace {

// A picture with detail everywhere, so every block has coefficients.
QImage detailedPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, int(noise >> 24)));
        }
    return image;
}

QByteArray turboEncode(const QImage &rgb888, int subsampling)
{
    tjhandle handle = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    QByteArray jpeg;
    if (tjCompress2(handle, rgb888.constBits(), rgb888.width(), int(rgb888.bytesPerLine()), rgb888.height(), TJPF_RGB,
            &out, &size, subsampling, 75, 0)
        == 0)
        jpeg = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// Decoded as the station always decoded frames, which the detector's
// verdicts rest on.
QImage turboDecode(const QByteArray &jpeg, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    tjhandle handle = tjInitDecompress();
    tjDecompress2(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size(),
        image.bits(), w, int(image.bytesPerLine()), h, TJPF_RGB, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    tjDestroy(handle);
    return image;
}

} // namespace

// Views need a corner of the frame or a smaller picture; what they get must
// be exactly the whole decode's pixels, and the whole decode exactly what
// the detector always saw.
TEST(JpegDecoder, RegionsHoldTheWholeDecodesPixels)
{
    const QImage picture = detailedPicture(650, 486); // not whole blocks either way
    for (const int subsampling : {TJSAMP_420, TJSAMP_422, TJSAMP_444, TJSAMP_GRAY}) {
        SCOPED_TRACE(subsampling);
        const QByteArray jpeg = turboEncode(picture, subsampling);
        ASSERT_FALSE(jpeg.isEmpty());
        JpegDecoder decoder;
        ASSERT_TRUE(decoder.loadFromBytes(jpeg));
        EXPECT_TRUE(decoder.whole());
        const QImage whole = decoder.bitmap().copy();
        EXPECT_EQ(whole, turboDecode(jpeg, 650, 486));

        const struct {
            DecodeRegion region;
            QSize atLeast;
        } cases[] = {
            {{1, 340, 230}, {340, 230}}, // a small view's corner
            {{1, 1, 1}, {1, 1}},
            {{1, 650, 16}, {650, 16}}, // the rows under an overlay
            {{1, 5000, 5000}, {650, 486}}, // a view larger than the frame
            {{2, DecodeRegion::kWhole, DecodeRegion::kWhole}, {325, 243}},
            {{4, 400, DecodeRegion::kWhole}, {100, 122}},
            {{8, DecodeRegion::kWhole, DecodeRegion::kWhole}, {82, 61}},
            {{1, 340, 230, true}, {340, 230}}, // as the screen shows it
            {{1, 5000, 5000, true}, {650, 486}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.region.scaleDenominator * 100000 + c.region.width);
            ASSERT_TRUE(decoder.loadFromBytes(jpeg, c.region));
            const QImage &part = decoder.bitmap();
            EXPECT_EQ(decoder.frameSize(), QSize(650, 486));
            EXPECT_GE(part.width(), c.atLeast.width());
            EXPECT_EQ(part.height(), c.atLeast.height());
            EXPECT_LE(part.width(), (650 + c.region.scaleDenominator - 1) / c.region.scaleDenominator);
            EXPECT_EQ(decoder.whole(), part.size() == QSize(650, 486) && !c.region.screenFormat);
            EXPECT_EQ(part.format(), c.region.screenFormat ? QImage::Format_RGB32 : QImage::Format_RGB888);
            if (c.region.screenFormat) { // RGB32's padding must be opaque
                EXPECT_EQ(part.constScanLine(part.height() - 1)[4 * part.width() - 1], 0xFF);
            }
            if (c.region.scaleDenominator == 1) {
                EXPECT_EQ(part.convertToFormat(QImage::Format_RGB888), whole.copy(0, 0, part.width(), part.height()));
            } else {
                // A scaled picture shows the same scene: its pixels stay near
                // the whole picture's block averages.
                const int d = c.region.scaleDenominator;
                const QColor small = part.pixelColor(part.width() / 2, part.height() / 2);
                const QImage block = whole.copy(part.width() / 2 * d, part.height() / 2 * d, d, d)
                                         .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                EXPECT_TRUE(near(small, block.pixelColor(0, 0), 40));
            }
        }
    }
}

TEST(JpegEncoder, ReusedEncoderAcceptsOtherFormatsAndRejectsNullImages)
{
    JpegEncoder encoder;
    QByteArray out;
    EXPECT_FALSE(encoder.encode(QImage(), 80, out));
    EXPECT_TRUE(out.isEmpty());

    QImage argb(40, 30, QImage::Format_ARGB32);
    argb.fill(Qt::yellow);
    ASSERT_TRUE(encoder.encode(argb, 80, out));
    JpegDecoder image;
    ASSERT_TRUE(image.loadFromBytes(out));
    EXPECT_TRUE(near(image.bitmap().pixelColor(20, 15), Qt::yellow));

    // Lower quality on the same encoder gives a smaller file.
    QByteArray high, low;
    const QImage picture = testPicture(320, 240, QColor(10, 120, 200));
    ASSERT_TRUE(encoder.encode(picture, 95, high));
    ASSERT_TRUE(encoder.encode(picture, 10, low));
    EXPECT_LT(low.size(), high.size());
}
