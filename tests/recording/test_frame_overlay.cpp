/*
 * Tests FrameOverlay, which writes a location and date-time caption into camera frames. The tests
 * cover the caption text chosen by the two switches, its placement two pixels in from the top
 * right, the one-pixel shadow, and the font taken from camera options. They also check that draw()
 * leaves exactly the pixels of the plain QPainter rendering in Reference, across many fonts and
 * frame sizes and through a sequence of setting changes. Every fixture test starts a
 * QGuiApplication first through ensureApp(), since fonts cannot load without one. Pixels are found
 * by exact colour, so any blended pixel fails the tests that count colours.
 */
#include "recording/frame_overlay.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace {

// Text needs the font database of a running application.
void ensureApp()
{
    // Static because QGuiApplication keeps references to argc and argv for its whole life; the
    // instance is created once, never deleted, and reused by every later test.
    static int argc = 1;
    static char name[] = "test_overlays";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

// One fixed moment for every test, so the date-time text and therefore the drawn pixels are the
// same on every run.
const QDateTime kNow(QDate(2008, 5, 1), QTime(14, 3, 9));

// A single-colour RGB888 frame, 320x60 unless sized otherwise, so any written pixel stands out
// against it.
QImage filled(QColor colour, int w = 320, int h = 60)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

using PixelSet = std::set<std::pair<int, int>>;

// Collects every pixel whose colour matches exactly; comparing these sets is how the tests find
// glyph and shadow pixels.
PixelSet pixelsOf(const QImage &image, QColor colour)
{
    PixelSet set;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                set.insert({x, y});
    return set;
}

// Colour values are read with the low byte as red, as the tests show: 0x0000FF draws red and
// 0x00FFFF draws yellow.
FontSpec fontSpec(uint32_t colour, int size = 10)
{
    FontSpec font;
    font.name = QStringLiteral("DejaVu Sans");
    font.size = size;
    font.color = colour;
    return font;
}

// The straightforward drawing: shape and paint the text (and its four shadow
// copies) straight into the frame. Whatever draw() does instead must leave
// exactly these pixels.
struct Reference {
    FontSpec font;
    bool shadow;

    // Places the text's right end two pixels from the right edge, at x = width - (advance + 2), so
    // a 40-pixel advance in a 320-wide frame starts at 278. The top of the text cell is two pixels
    // down, with the baseline at 2 + ascent. With shadow on, four copies one pixel left, up, right
    // and down are painted first, white behind black text and black behind any other colour, so
    // the text itself lands on top.
    void draw(QImage &frame, const QString &text) const
    {
        // A FrameOverlay is used here only to turn the FontSpec into the QFont and QColor that
        // draw() uses, so both sides render with the same font.
        FrameOverlay colours;
        colours.setFont(font);
        const QFont qfont = colours.font();
        QPainter painter(&frame);
        painter.setFont(qfont);
        // Transparent mode so drawText writes only glyph pixels and never fills a background box.
        painter.setBackgroundMode(Qt::TransparentMode);
        // Metrics are taken against the frame as paint device, so advance and ascent are measured
        // at the frame's resolution.
        const QFontMetrics metrics(qfont, &frame);
        const int x = frame.width() - (metrics.horizontalAdvance(text) + 2);
        const int base = metrics.ascent();
        if (shadow) {
            painter.setPen(font.color == 0x000000 ? Qt::white : Qt::black);
            painter.drawText(x - 1, 2 + base, text);
            painter.drawText(x, 1 + base, text);
            painter.drawText(x + 1, 2 + base, text);
            painter.drawText(x, 3 + base, text);
        }
        painter.setPen(colours.fontColor());
        painter.drawText(x, 2 + base, text);
    }
};

// Every pixel different from its neighbours, so a stray or missing write
// anywhere shows.
QImage patterned(int w, int h, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(37 * x % 251, (53 * y + 11 * x) % 241, 90 + (x ^ y) % 80));
    return image;
}

// The first differing pixel, for a readable failure.
std::string firstDifference(const QImage &a, const QImage &b)
{
    // Images of different size or format cannot be compared pixel by pixel, so that alone is
    // reported.
    if (a.size() != b.size() || a.format() != b.format())
        return "size or format differs";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": "
                    + QColor(a.pixel(x, y)).name().toStdString() + " instead of "
                    + QColor(b.pixel(x, y)).name().toStdString();
    return "equal";
}

class Overlay : public ::testing::Test {
protected:
    // Every test needs the application before any font is created.
    void SetUp() override { ensureApp(); }
};

} // namespace

TEST_F(Overlay, TextFromLocationAndDateTimeSwitches)
{
    // The expected captions below are built from this text rather than a fixed string, so only the
    // presence of minutes and seconds is checked here.
    const QString dt = overlayDateTimeText(kNow);
    ASSERT_TRUE(dt.contains(QStringLiteral("03")) && dt.contains(QStringLiteral("09")))
        << "date and time with seconds: " << dt.toStdString();
    struct Case {
        const char *location;
        bool locationOn, dateTimeOn;
        QString text;
    };
    // Location comes first, then one space, then the date-time; the space appears only when both
    // parts are present, and a location of only spaces counts as absent.
    const Case cases[] = {
        {"Gate", true, true, QStringLiteral("Gate ") + dt},
        {"Gate", false, true, dt}, // date and time alone
        {"   ", true, true, dt}, // a blank location adds no space
        {"Gate", true, false, QStringLiteral("Gate")},
        {"Gate", false, false, QString()},
    };
    for (const Case &c : cases) {
        // A fresh overlay per case, so no state carries over from one case to the next.
        FrameOverlay overlay;
        overlay.setOptions(QString::fromLatin1(c.location), c.locationOn, c.dateTimeOn, true);
        EXPECT_EQ(overlay.text(kNow), c.text) << c.location << c.locationOn << c.dateTimeOn;
    }
}

TEST_F(Overlay, NothingDrawnWithBothOverlaysOff)
{
    FrameOverlay overlay;
    overlay.setFont(fontSpec(0x00FFFF));
    // With both switches off, draw() must leave the frame untouched even though a font and the
    // shadow are set.
    overlay.setOptions(QStringLiteral("Gate"), false, false, true);
    QImage frame = filled(Qt::gray);
    const QImage before = frame.copy();
    overlay.draw(frame, kNow);
    EXPECT_EQ(frame, before);
}

TEST_F(Overlay, TextEndsTwoPixelsFromTheRightAndStartsTwoFromTheTop)
{
    FrameOverlay overlay;
    overlay.setFont(fontSpec(0x00FFFF)); // clYellow
    // Shadow off, so every pixel must end up either the font colour or the black background.
    overlay.setOptions(QStringLiteral("Gate"), true, false, false);
    QImage frame = filled(Qt::black);
    overlay.draw(frame, kNow);

    const PixelSet yellow = pixelsOf(frame, QColor(Qt::yellow));
    ASSERT_FALSE(yellow.empty());
    // The yellow and black counts must add up to the whole frame; any third colour would mean
    // blending or a filled background.
    EXPECT_EQ(yellow.size() + pixelsOf(frame, Qt::black).size(), static_cast<size_t>(frame.width() * frame.height()))
        << "only font-coloured pixels, no blending, transparent background";
    // Bounding box of the glyph ink, to compare with the text cell computed from the font metrics.
    int minX = frame.width(), maxX = 0, minY = frame.height();
    for (auto [x, y] : yellow) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
    }
    const QFontMetrics metrics(overlay.font());
    const int textLeft = frame.width() - (metrics.horizontalAdvance(QStringLiteral("Gate")) + 2);
    // The cell's last column is width - 3, so the rightmost ink must lie inside it and at most
    // three pixels short of it.
    EXPECT_LE(maxX, frame.width() - 3) << "the text cell ends 2 pixels from the edge";
    EXPECT_GE(maxX, frame.width() - 6);
    EXPECT_GE(minX, textLeft);
    EXPECT_LE(minX, textLeft + 2);
    // The cell starts at y = 2, so ink can start no higher than that and no lower than the
    // baseline.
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
    const Case cases[] = {
        {0x000000, Qt::black, Qt::white}, {0x00FFFF, Qt::yellow, Qt::black}, {0xFFFFFF, Qt::white, Qt::black}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fontColour.name().toStdString());
        FrameOverlay plain;
        plain.setFont(fontSpec(0x0000FF)); // red, to find where the glyphs fall
        plain.setOptions(QStringLiteral("Gate 42"), true, false, false);
        QImage reference = filled(Qt::gray);
        plain.draw(reference, kNow);
        const PixelSet glyphs = pixelsOf(reference, Qt::red);
        ASSERT_FALSE(glyphs.empty());

        // The expected shadow is every 4-neighbour of a glyph pixel that is not itself a glyph
        // pixel, which is the ring left by the four one-pixel offset copies.
        PixelSet shadow;
        for (auto [x, y] : glyphs)
            for (auto [dx, dy] : {std::pair{-1, 0}, {0, -1}, {1, 0}, {0, 1}})
                if (!glyphs.count({x + dx, y + dy}))
                    shadow.insert({x + dx, y + dy});

        FrameOverlay shadowed;
        shadowed.setFont(fontSpec(c.font));
        shadowed.setOptions(QStringLiteral("Gate 42"), true, false, true);
        QImage frame = filled(Qt::gray);
        shadowed.draw(frame, kNow);
        // Text pixels must match the red run exactly, and the shadow colour must appear on the
        // ring and nowhere else.
        EXPECT_EQ(pixelsOf(frame, c.fontColour), glyphs);
        EXPECT_EQ(pixelsOf(frame, c.shadowColour), shadow);
    }
}

TEST_F(Overlay, FontFromTheCameraOptions)
{
    // The font arrives as a "name:size:colour" string; apply() parses it and takes the location
    // switch, and the date-time is left off, so the text is the location alone.
    CameraConfig config;
    config.cameraLocation = QStringLiteral("Gate");
    config.cameraLocationOverlay = true;
    config.cameraOverlayFont = QStringLiteral("DejaVu Sans:12:clLime");
    FrameOverlay overlay;
    overlay.apply(config);
    EXPECT_EQ(overlay.fontColor(), QColor(Qt::green));
    // 12 points at 96 dpi is 12 * 96 / 72 = 16 pixels.
    EXPECT_EQ(overlay.font().pixelSize(), 16) << "12 points at 96 dpi";
    EXPECT_EQ(overlay.text(kNow), QStringLiteral("Gate"));

    QImage frame = filled(Qt::black);
    overlay.draw(frame, kNow);
    EXPECT_FALSE(pixelsOf(frame, Qt::green).empty());
    EXPECT_TRUE(pixelsOf(frame, Qt::black).size() > 0);
}

TEST_F(Overlay, DrawLeavesExactlyThePixelsOfPaintingTheTextIntoTheFrame)
{
    struct Text {
        const char *location;
        bool locationOn, dateTimeOn;
    };
    // The empty text must write nothing. The accented text with descenders reaches above and below
    // ordinary text, to test that nothing is clipped or missed at the cell's edges.
    const Text texts[] = {
        {"Gate", true, false},
        {"", true, false}, // nothing to draw, nothing written
        {"\u00C5gjy \u00C7q \u00A7 | Wy", true, true}, // accents above, descenders below
        {"Gate", false, true},
    };
    // Sizes from 8 to 60 points, several colours and families that may be substituted, so draw()
    // is compared with Reference across many glyph shapes.
    const FontSpec fonts[] = {
        fontSpec(0x00FFFF, 10), // yellow: black shadow
        fontSpec(0x000000, 8), // black: white shadow
        {QStringLiteral("Arial"), 8, 0x000000}, // the default, whatever stands in for it
        {QStringLiteral("DejaVu Serif"), 24, 0xFFFFFF},
        {QStringLiteral("DejaVu Sans Mono"), 60, 0x00FF00}, // past the glyph cache's size
    };
    struct FrameCase {
        int w, h;
        QImage::Format format;
    };
    // Frames smaller than the text force clipping at the frame's edges, including a 1x1 frame and
    // text that starts left of x = 0; the RGB32 frame covers a format other than RGB888.
    const FrameCase frames[] = {
        {640, 480, QImage::Format_RGB888}, {150, 12, QImage::Format_RGB888}, // lower than the text block, and narrower
        {30, 30, QImage::Format_RGB888}, // text starts far left of the frame
        {1, 1, QImage::Format_RGB888}, {200, 60, QImage::Format_RGB32}, // not a camera frame: painted as before
    };
    // Every combination, 4 texts x 5 fonts x 2 shadow settings x 5 frames = 200 cases, each
    // compared with Reference pixel for pixel.
    for (const Text &t : texts)
        for (const FontSpec &font : fonts)
            for (bool shadow : {false, true})
                for (const FrameCase &f : frames) {
                    FrameOverlay overlay;
                    overlay.setFont(font);
                    overlay.setOptions(QString::fromUtf8(t.location), t.locationOn, t.dateTimeOn, shadow);
                    // A patterned frame rather than a solid one, so a write to any wrong pixel
                    // changes its value and shows.
                    QImage expected = patterned(f.w, f.h, f.format);
                    QImage frame = expected.copy();
                    const QImage before = expected.copy();
                    // Asked before drawing, as a view does that keeps what the text covers.
                    const QRect area = overlay.area(before, kNow);
                    Reference{font, shadow}.draw(expected, overlay.text(kNow));
                    overlay.draw(frame, kNow);
                    overlay.draw(frame, kNow); // again from the kept picture: same pixels
                    EXPECT_TRUE(frame == expected)
                        << firstDifference(frame, expected) << "\n  text '" << overlay.text(kNow).toStdString()
                        << "' font " << font.name.toStdString() << " " << font.size << " colour " << font.color
                        << " shadow " << shadow << " frame " << f.w << "x" << f.h;
                    // Bounding rectangle of every pixel the two draws changed; for the empty text
                    // it stays empty.
                    QRect changed;
                    for (int y = 0; y < f.h; ++y)
                        for (int x = 0; x < f.w; ++x)
                            if (frame.pixel(x, y) != before.pixel(x, y))
                                changed |= QRect(x, y, 1, 1);
                    // The rectangle area() returned from the unpainted frame must contain every
                    // changed pixel.
                    EXPECT_TRUE(changed.isEmpty() || area.contains(changed))
                        << "drawn outside the area: " << changed.x() << "," << changed.y() << " " << changed.width()
                        << "x" << changed.height() << " font " << font.size;
                }
}

TEST_F(Overlay, EveryChangeOfTextOrOptionsShowsInTheNextFrame)
{
    // One overlay through a sequence of changes, as a camera view lives: after
    // each, the frame must look as if painted afresh with the new settings.
    FrameOverlay overlay;
    // The test's own copies of the settings, changed by each step and handed to Reference, so the
    // expected frame follows the same sequence as the overlay.
    FontSpec font = fontSpec(0x00FFFF, 10);
    QString location = QStringLiteral("Gate");
    bool locationOn = true, dateTimeOn = true, shadow = true;
    QDateTime now = kNow;
    // Pushes the current font and options into the overlay; steps that only move the clock skip
    // this, so draw() must notice a new time by itself.
    const auto apply = [&] {
        overlay.setFont(font);
        overlay.setOptions(location, locationOn, dateTimeOn, shadow);
    };
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    // After "next second" the seconds read 10.000, and "same second, later" moves them to 10.900,
    // so the text must stay as it was; "a day later" changes only the date part.
    const Step steps[] = {
        {"first frame", [&] { apply(); }},
        {"next second", [&] { now = now.addSecs(1); }},
        {"same second, later", [&] { now = now.addMSecs(900); }},
        {"shadow off", [&] { shadow = false, apply(); }},
        {"black text: white shadow", [&] { shadow = true, font.color = 0x000000, apply(); }},
        {"larger font", [&] { font.size = 14, apply(); }},
        {"other family", [&] { font.name = QStringLiteral("DejaVu Serif"), apply(); }},
        {"other location", [&] { location = QStringLiteral("Back yard"), apply(); }},
        {"date and time off", [&] { dateTimeOn = false, apply(); }},
        {"clock moves, text stays", [&] { now = now.addSecs(5); }},
        {"both off", [&] { locationOn = false, apply(); }},
        {"both on again", [&] { locationOn = dateTimeOn = true, apply(); }},
        {"from camera options",
            [&] {
                CameraConfig config;
                // Chained assignments update the test's copies and the configuration together, so
                // Reference draws with exactly what apply() receives.
                config.cameraLocation = location = QStringLiteral("Porch");
                config.cameraLocationOverlay = locationOn = true;
                config.cameraDateTimeOverlay = dateTimeOn = true;
                config.cameraShadowOverlay = shadow = true;
                config.cameraOverlayFont = QStringLiteral("DejaVu Sans:12:clLime");
                // The expected font is parsed from the same string, so Reference and the overlay
                // read it alike.
                font = parseFontSpec(config.cameraOverlayFont);
                overlay.apply(config);
            }},
        {"options applied again unchanged", [&] { apply(); }},
        {"a day later", [&] { now = now.addDays(1); }},
    };
    for (const Step &step : steps) {
        step.change();
        // A fresh patterned frame for every step, so draw() must produce the full result from its
        // own state and not from earlier pixels.
        QImage expected = patterned(320, 40);
        QImage frame = expected.copy();
        // With both switches off, expected keeps the pattern unchanged, so draw() must write
        // nothing at all.
        if (locationOn || dateTimeOn) {
            const QString text = overlay.text(now);
            ASSERT_FALSE(text.isEmpty()) << step.what;
            Reference{font, shadow}.draw(expected, text);
        }
        overlay.draw(frame, now);
        EXPECT_TRUE(frame == expected) << step.what << ": " << firstDifference(frame, expected);
    }
}
