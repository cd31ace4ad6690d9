#include "media/jpeg.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <memory>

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
    EXPECT_TRUE(image.loadFromBytes(good.left(good.size() * 2 / 3)));
    EXPECT_EQ(image.bitmap().size(), QSize(320, 240));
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
