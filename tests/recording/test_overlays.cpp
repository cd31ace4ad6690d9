/*
 * Tests TOverlay's caption text as chosen by the location and date-time switches, and that nothing
 * is drawn with both switches off. The tests also cover placement two pixels in from the top
 * right, a one-pixel shadow around the glyphs, and the font taken from TCameraConfig. Pixels are
 * found by exact colour, so any blended pixel fails the counts. Each fixture test starts a
 * QGuiApplication first, as fonts cannot load without one.
 */
#include "recording/vs_uOverlays.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <set>

namespace {

// Text needs the font database of a running application.
void EnsureApp()
{
    // Static because QGuiApplication keeps references to argc and argv; the instance is created
    // once, never deleted, and shared by later tests.
    static int argc = 1;
    static char name[] = "test_overlays";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

// A fixed moment, so the date-time text is the same on every run.
const QDateTime kNow(QDate(2008, 5, 1), QTime(14, 3, 9));

QImage Filled(QColor colour, int w = 320, int h = 60)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

using PixelSet = std::set<std::pair<int, int>>;

// Exact-colour match; the tests compare these sets to find glyph and shadow pixels.
PixelSet PixelsOf(const QImage &image, QColor colour)
{
    PixelSet set;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                set.insert({x, y});
    return set;
}

// Colour is read with the low byte as red: 0x0000FF draws red and 0x00FFFF draws yellow in the
// tests below.
TFontSpec Font(uint32_t colour, int size = 10)
{
    TFontSpec font;
    font.Name = QStringLiteral("DejaVu Sans");
    font.Size = size;
    font.Color = colour;
    return font;
}

class Overlay : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
};

} // namespace

TEST_F(Overlay, TextFromLocationAndDateTimeSwitches)
{
    const QString dt = OverlayDateTimeText(kNow);
    ASSERT_TRUE(dt.contains(QStringLiteral("03")) && dt.contains(QStringLiteral("09")))
        << "date and time with seconds: " << dt.toStdString();
    struct Case {
        const char *location;
        bool locationOn, dateTimeOn;
        QString text;
    };
    // One space separates the location and the date-time only when both are present; a location of
    // only spaces counts as absent.
    const Case cases[] = {
        {"Gate", true, true, QStringLiteral("Gate ") + dt},
        {"Gate", false, true, dt},   // date and time alone
        {"   ", true, true, dt},     // a blank location adds no space
        {"Gate", true, false, QStringLiteral("Gate")},
        {"Gate", false, false, QString()},
    };
    for (const Case &c : cases) {
        TOverlay overlay;
        overlay.SetOptions(QString::fromLatin1(c.location), c.locationOn, c.dateTimeOn, true);
        EXPECT_EQ(overlay.Text(kNow), c.text) << c.location << c.locationOn << c.dateTimeOn;
    }
}

TEST_F(Overlay, NothingDrawnWithBothOverlaysOff)
{
    TOverlay overlay;
    overlay.SetFont(Font(0x00FFFF));
    overlay.SetOptions(QStringLiteral("Gate"), false, false, true);
    QImage frame = Filled(Qt::gray);
    const QImage before = frame.copy();
    overlay.Draw(frame, kNow);
    EXPECT_EQ(frame, before);
}

TEST_F(Overlay, TextEndsTwoPixelsFromTheRightAndStartsTwoFromTheTop)
{
    TOverlay overlay;
    overlay.SetFont(Font(0x00FFFF)); // clYellow
    overlay.SetOptions(QStringLiteral("Gate"), true, false, false);
    QImage frame = Filled(Qt::black);
    overlay.Draw(frame, kNow);

    const PixelSet yellow = PixelsOf(frame, QColor(Qt::yellow));
    ASSERT_FALSE(yellow.empty());
    // Yellow and black must cover the whole frame; a third colour would mean blending or a filled
    // background.
    EXPECT_EQ(yellow.size() + PixelsOf(frame, Qt::black).size(),
              static_cast<size_t>(frame.width() * frame.height()))
        << "only font-coloured pixels, no blending, transparent background";
    int minX = frame.width(), maxX = 0, minY = frame.height();
    for (auto [x, y] : yellow) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
    }
    const QFontMetrics metrics(overlay.Font());
    const int textLeft = frame.width() - (metrics.horizontalAdvance(QStringLiteral("Gate")) + 2);
    // The cell's last column is width - 3, so ink must end inside it and at most three pixels
    // short of it.
    EXPECT_LE(maxX, frame.width() - 3) << "the text cell ends 2 pixels from the edge";
    EXPECT_GE(maxX, frame.width() - 6);
    EXPECT_GE(minX, textLeft);
    EXPECT_LE(minX, textLeft + 2);
    EXPECT_GE(minY, 2);
    EXPECT_LE(minY, 2 + metrics.ascent());
}

TEST_F(Overlay, ShadowSurroundsTheTextByOnePixel)
{
    struct Case {
        uint32_t font;
        QColor fontColour, shadowColour;
    };
    // Black text gets a white shadow, any other colour a black one.
    const Case cases[] = {{0x000000, Qt::black, Qt::white}, {0x00FFFF, Qt::yellow, Qt::black},
                          {0xFFFFFF, Qt::white, Qt::black}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fontColour.name().toStdString());
        TOverlay plain;
        plain.SetFont(Font(0x0000FF)); // red, to find where the glyphs fall
        plain.SetOptions(QStringLiteral("Gate 42"), true, false, false);
        QImage reference = Filled(Qt::gray);
        plain.Draw(reference, kNow);
        const PixelSet glyphs = PixelsOf(reference, Qt::red);
        ASSERT_FALSE(glyphs.empty());

        // The expected shadow is each 4-neighbour of a glyph pixel that is not itself a glyph
        // pixel, the ring left by the four one-pixel offset copies.
        PixelSet shadow;
        for (auto [x, y] : glyphs)
            for (auto [dx, dy] : {std::pair{-1, 0}, {0, -1}, {1, 0}, {0, 1}})
                if (!glyphs.count({x + dx, y + dy}))
                    shadow.insert({x + dx, y + dy});

        TOverlay shadowed;
        shadowed.SetFont(Font(c.font));
        shadowed.SetOptions(QStringLiteral("Gate 42"), true, false, true);
        QImage frame = Filled(Qt::gray);
        shadowed.Draw(frame, kNow);
        // Text pixels must match the red run exactly, and the shadow colour must appear only on
        // the ring.
        EXPECT_EQ(PixelsOf(frame, c.fontColour), glyphs);
        EXPECT_EQ(PixelsOf(frame, c.shadowColour), shadow);
    }
}

TEST_F(Overlay, FontFromTheCameraOptions)
{
    TCameraConfig config;
    config.CameraLocation = QStringLiteral("Gate");
    config.CameraLocationOverlay = true;
    config.CameraOverlayFont = QStringLiteral("DejaVu Sans:12:clLime");
    TOverlay overlay;
    // Apply() parses "name:size:colour" and takes the location switch; the date-time stays off
    // unless set, so the text is the location alone.
    overlay.Apply(config);
    EXPECT_EQ(overlay.FontColor(), QColor(Qt::green));
    // 12 points at 96 dpi is 12 * 96 / 72 = 16 pixels.
    EXPECT_EQ(overlay.Font().pixelSize(), 16) << "12 points at 96 dpi";
    EXPECT_EQ(overlay.Text(kNow), QStringLiteral("Gate"));

    QImage frame = Filled(Qt::black);
    overlay.Draw(frame, kNow);
    EXPECT_FALSE(PixelsOf(frame, Qt::green).empty());
    EXPECT_TRUE(PixelsOf(frame, Qt::black).size() > 0);
}
