/*
 * Tests JPEG encoding with JpegEncode and TJpegEncoder, and decoding with TKqJpegImage, which
 * turns bytes into an RGB888 QImage. testPicture draws a white rectangle over the middle of a
 * coloured field, and near compares colours per channel with a tolerance, since JPEG is lossy.
 * Beyond round trips, the tests check who owns a decoded picture: a copy kept by a caller, a
 * picture taken with TakeBitmap, and buffers that come back to the decoder once released. They
 * then cover rejected input, truncated scans and encoder reuse.
 */
#include "camera/uJpegImage.h"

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
    // For 160x120 the rectangle spans x 40 to 119 and y 30 to 89, so (5, 5) shows the background
    // and (80, 60) the white.
    painter.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::white);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(JpegImage, EncodeDecodeRoundTripGivesRgb888OfTheSameSizeAndColours)
{
    const QByteArray jpeg = JpegEncode(testPicture(160, 120, QColor(200, 30, 40)), 90);
    ASSERT_GT(jpeg.size(), 100);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);

    TKqJpegImage image;
    EXPECT_TRUE(image.Bitmap().isNull());
    ASSERT_TRUE(image.LoadFromBytes(jpeg));
    const QImage &bmp = image.Bitmap();
    EXPECT_EQ(bmp.format(), QImage::Format_RGB888);
    EXPECT_EQ(bmp.size(), QSize(160, 120));
    EXPECT_TRUE(near(bmp.pixelColor(5, 5), QColor(200, 30, 40)));
    EXPECT_TRUE(near(bmp.pixelColor(80, 60), Qt::white));
}

TEST(JpegImage, NextDecodeReplacesPictureAndACallerCopyIsUnaffected)
{
    TKqJpegImage image;
    ASSERT_TRUE(image.LoadFromBytes(JpegEncode(testPicture(64, 48, Qt::red), 90)));
    // The copy shares its data with the decoder's picture, so the decode below must leave it red
    // rather than write into that data.
    const QImage kept = image.Bitmap(); // what a view keeps of a frame
    ASSERT_TRUE(image.LoadFromBytes(JpegEncode(testPicture(64, 48, Qt::blue), 90)));
    EXPECT_TRUE(near(image.Bitmap().pixelColor(2, 2), Qt::blue));
    EXPECT_TRUE(near(kept.pixelColor(2, 2), Qt::red));

    // A change of size gives a picture of the new size.
    ASSERT_TRUE(image.LoadFromBytes(JpegEncode(testPicture(32, 16, Qt::green), 90)));
    EXPECT_EQ(image.Bitmap().size(), QSize(32, 16));
}

// Taken pictures are the consumer's own: drawing on one copies nothing, and
// once let go its buffer carries the next frames; pictures still held when
// the decoder goes stay whole (run under AddressSanitizer for the frees).
TEST(JpegImage, TakenPicturesAreOwnedAndTheirBuffersComeBack)
{
    const QByteArray red = JpegEncode(testPicture(64, 48, Qt::red), 90);
    const QByteArray blue = JpegEncode(testPicture(64, 48, Qt::blue), 90);
    auto image = std::make_unique<TKqJpegImage>();
    ASSERT_TRUE(image->LoadFromBytes(red));
    QImage first = image->TakeBitmap();
    EXPECT_TRUE(image->Bitmap().isNull());
    // isDetached means the taken picture shares its data with nothing, so the write below must not
    // make a copy.
    ASSERT_TRUE(first.isDetached());
    const uchar *firstBuffer = first.constBits();
    first.bits()[0] = 7;
    EXPECT_EQ(first.constBits(), firstBuffer) << "drawing on a taken picture copied it";

    ASSERT_TRUE(image->LoadFromBytes(blue));
    QImage second = image->TakeBitmap();
    EXPECT_NE(second.constBits(), firstBuffer) << "a held picture was overwritten";
    EXPECT_TRUE(near(first.pixelColor(20, 2), Qt::red));
    EXPECT_TRUE(near(second.pixelColor(20, 2), Qt::blue));

    first = QImage(); // let go: its buffer takes the next frame
    ASSERT_TRUE(image->LoadFromBytes(red));
    // Same address as the released first picture: the decoder reused its buffer for this frame.
    EXPECT_EQ(image->Bitmap().constBits(), firstBuffer);
    EXPECT_TRUE(near(image->Bitmap().pixelColor(20, 2), Qt::red));

    // A new size never reuses a buffer of the old one.
    second = QImage();
    // With second also released, both 64x48 buffers are free, yet this 96x64 picture must decode
    // whole, checked at its far corner (95, 63).
    ASSERT_TRUE(image->LoadFromBytes(JpegEncode(testPicture(96, 64, Qt::green), 90)));
    const QImage larger = image->TakeBitmap();
    EXPECT_EQ(larger.size(), QSize(96, 64));
    EXPECT_TRUE(near(larger.pixelColor(95, 63), Qt::green));

    // Destroying the decoder must not free the taken picture's pixels.
    image.reset(); // the picture outlives its decoder
    EXPECT_TRUE(near(larger.pixelColor(1, 1), Qt::green));
}

TEST(JpegImage, UndecodableBytesReturnFalseWithoutThrowing)
{
    const QByteArray good = JpegEncode(testPicture(64, 48, Qt::red), 80);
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
        TKqJpegImage image;
        // Each case must fail with a message in LastError and no exception, from an empty array to
        // the first 20 bytes of a valid file.
        EXPECT_FALSE(image.LoadFromBytes(c.bytes)) << c.why;
        EXPECT_FALSE(image.LastError().isEmpty()) << c.why;
    }
}

TEST(JpegImage, TruncatedScanStillDecodesAsTheDecoderRecovers)
{
    const QByteArray good = JpegEncode(testPicture(320, 240, Qt::red), 80);
    TKqJpegImage image;
    // The call reports success and the picture keeps its full 320x240 size although a third of the
    // bytes is gone.
    EXPECT_TRUE(image.LoadFromBytes(good.left(good.size() * 2 / 3)));
    EXPECT_EQ(image.Bitmap().size(), QSize(320, 240));
}

TEST(JpegEncoder, ReusedEncoderAcceptsOtherFormatsAndRejectsNullImages)
{
    TJpegEncoder encoder;
    QByteArray out;
    EXPECT_FALSE(encoder.Encode(QImage(), 80, out));
    EXPECT_TRUE(out.isEmpty());

    QImage argb(40, 30, QImage::Format_ARGB32);
    argb.fill(Qt::yellow);
    ASSERT_TRUE(encoder.Encode(argb, 80, out));
    TKqJpegImage image;
    ASSERT_TRUE(image.LoadFromBytes(out));
    EXPECT_TRUE(near(image.Bitmap().pixelColor(20, 15), Qt::yellow));

    // Lower quality on the same encoder gives a smaller file.
    QByteArray high, low;
    // Both encodes use the same encoder and picture, so only the quality setting can account for
    // the size difference.
    const QImage picture = testPicture(320, 240, QColor(10, 120, 200));
    ASSERT_TRUE(encoder.Encode(picture, 95, high));
    ASSERT_TRUE(encoder.Encode(picture, 10, low));
    EXPECT_LT(low.size(), high.size());
}
