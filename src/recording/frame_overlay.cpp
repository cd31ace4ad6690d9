/*
 * Draws the location and clock text into the top right of frames, either by painting it with
 * QPainter or by copying runs of solid colour rendered once per text. Changes made through apply,
 * setFont and setOptions clear the cached text and runs only when a value really differs.
 * currentText builds the text for each clock reading. copiesRuns decides whether copying pixels
 * gives what painting would, rendering the runs when needed. stampAt places the runs for a frame
 * width, and OverlayStamp::apply writes them into RGB888 or RGB32 pixels. Both caches keep a
 * current and a previous entry, so frames that alternate between two times rebuild nothing.
 */
#include "recording/frame_overlay.h"

#include "common/date_time_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

QPalette::ColorRole systemColorRole(uint32_t index)
{
    switch (index) {
    case 5: return QPalette::Base; // window
    case 7:
    case 8:
    case 9:
    case 19: return QPalette::WindowText; // menu, window, caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button; // button face
    case 16: return QPalette::Dark; // button shadow
    case 17: return QPalette::PlaceholderText; // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Window;
    }
}

} // namespace

QString overlayDateTimeText(const QDateTime &now) { return dateTimeText::text(now); }

QColor overlayColor(uint32_t color)
{
    // A top byte of 0x80 or 0xFF selects a palette role from the low byte, for example 0x8000000F
    // gives index 15 and so Button; any other value goes to fontColorToQColor.
    const uint32_t high = color >> 24;
    if (high == 0x80 || high == 0xFF)
        return QGuiApplication::palette().color(systemColorRole(color & 0xFF));
    return fontColorToQColor(color);
}

QFont FrameOverlay::makeFont(const FontSpec &spec)
{
    QFont font(spec.name);
    // Point sizes as a 96 dpi desktop turns them into pixels, whatever the
    // frame's own resolution says.
    const int points = spec.size > 0 ? spec.size : 8;
    // A size of zero or less counts as 8 points, and 8 × 96 / 72 = 10.67 rounds to 11 pixels; the
    // result is never below 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0))));
    // Solid pixels in exactly the font and shadow colours; no blending into
    // the picture, which compression would smear further.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void FrameOverlay::apply(const CameraConfig &config)
{
    setFont(parseFontSpec(config.cameraOverlayFont));
    setOptions(
        config.cameraLocation, config.cameraLocationOverlay, config.cameraDateTimeOverlay, config.cameraShadowOverlay);
}

void FrameOverlay::invalidate()
{
    // Both the current and the previous entries are cleared, since a swap could otherwise bring
    // back text or runs made with the old settings.
    m_text.valid = m_previousText.valid = false;
    m_picture.valid = m_previousPicture.valid = false;
}

void FrameOverlay::setFont(const FontSpec &font)
{
    QFont made = makeFont(font);
    const QColor color = overlayColor(font.color);
    const bool black = font.color == 0x000000;
    // Equal settings return early, so calling apply again with an unchanged config keeps the
    // rendered runs.
    if (made == m_font && color == m_color && black == m_blackText)
        return;
    m_font = std::move(made);
    m_color = color;
    m_blackText = black;
    invalidate();
}

void FrameOverlay::setOptions(const QString &location, bool locationOverlay, bool dateTimeOverlay, bool shadowOverlay)
{
    if (location == m_location && locationOverlay == m_locationOverlay && dateTimeOverlay == m_dateTimeOverlay
        && shadowOverlay == m_shadowOverlay)
        return;
    m_location = location;
    m_locationOverlay = locationOverlay;
    m_dateTimeOverlay = dateTimeOverlay;
    m_shadowOverlay = shadowOverlay;
    invalidate();
}

QString FrameOverlay::text(const QDateTime &now) const
{
    if (!m_locationOverlay && !m_dateTimeOverlay)
        return {};
    QString text = m_locationOverlay ? m_location : QString();
    if (m_dateTimeOverlay) {
        // A location made only of blanks counts as empty, so the clock then stands alone without a
        // leading space.
        if (!text.trimmed().isEmpty())
            text += QLatin1Char(' ') + overlayDateTimeText(now);
        else
            text = overlayDateTimeText(now);
    }
    return text;
}

const QString &FrameOverlay::currentText(const QDateTime &now) const
{
    // Without the clock the text does not depend on the time, so it is built once and kept until
    // invalidate.
    if (!m_dateTimeOverlay) {
        if (!m_text.valid) {
            m_text.text = text(now);
            m_text.valid = true;
        }
        return m_text.text;
    }
    const QDate date = now.date();
    QTime time = now.time();
    // Cutting milliseconds that the format does not show means the text is rebuilt once a second
    // rather than on every frame.
    if (time.isValid() && !dateTimeText::showsMilliseconds())
        time = QTime(time.hour(), time.minute(), time.second());
    if (!m_text.valid || date != m_text.date || time != m_text.time) {
        // Frames recorded from the pre-motion buffer carry an earlier time
        // than the one on screen: the two alternate, and both stay made.
        std::swap(m_text, m_previousText);
        // After the swap, the entry from the earlier call may match. For example, with live frames
        // at 12:00:05 and buffered frames at 12:00:02, each call swaps to the other reading and
        // finds it already made.
        if (m_text.valid && date == m_text.date && time == m_text.time)
            return m_text.text;
        m_text.text = text(now);
        m_text.date = date;
        m_text.time = time;
        m_text.valid = true;
    }
    return m_text.text;
}

void FrameOverlay::paint(QImage &part, const QString &text, int frameWidth, int scaleDenominator) const
{
    QPainter painter(&part);
    // A smaller picture of the frame gets the text at its own scale.
    if (scaleDenominator > 1)
        painter.scale(1.0 / scaleDenominator, 1.0 / scaleDenominator);
    painter.setFont(m_font);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(m_font, &part);
    // The text's advance ends 2 pixels before frameWidth, in unscaled coordinates since the
    // painter is scaled. For example, a width of 640 and an advance of 100 give x = 538.
    const int x = frameWidth - (metrics.horizontalAdvance(text) + 2);
    // Positions name the top left of the text cell, as the baseline is
    // the font's ascent below it.
    const int base = metrics.ascent();
    // The shadow is the text drawn one pixel left, up, right and down of its place; it is drawn
    // first so that the pen colour covers the centre.
    if (m_shadowOverlay) {
        painter.setPen(m_blackText ? Qt::white : Qt::black);
        painter.drawText(x - 1, 2 + base, text);
        painter.drawText(x, 1 + base, text);
        painter.drawText(x + 1, 2 + base, text);
        painter.drawText(x, 3 + base, text);
    }
    painter.setPen(m_color);
    painter.drawText(x, 2 + base, text);
}

void FrameOverlay::render(const QString &text, const QImage &frame) const
{
    // The entry is marked valid before rendering, so a render that fails or blends is not retried
    // for the same text and resolution; exact stays false and the painter draws.
    m_picture.valid = true;
    m_picture.exact = false;
    m_picture.text = text;
    m_picture.dpmX = frame.dotsPerMeterX();
    m_picture.dpmY = frame.dotsPerMeterY();
    m_picture.runs.reset();

    // Metrics and glyphs as a painter on the frame itself would get them.
    const auto withFrameResolution = [&](QImage image) {
        image.setDotsPerMeterX(m_picture.dpmX);
        image.setDotsPerMeterY(m_picture.dpmY);
        return image;
    };
    // The 1×1 image only gives the metrics the frame's resolution, so the sizes match those paint
    // gets.
    const QImage probe = withFrameResolution(QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
    const QFontMetrics metrics(m_font, &probe);
    m_picture.advance = metrics.horizontalAdvance(text);
    // The 2-pixel top offset is part of base, so run rows count from the frame's top row, the same
    // as in paint.
    const int base = 2 + metrics.ascent(); // baseline below the cell's top
    // Glyphs may reach past their advance and the font's ascent; the margin
    // grows until nothing is painted on the canvas border.
    const QRect bounds = metrics.boundingRect(text).united(
        QRect(0, -metrics.ascent(), std::max(1, m_picture.advance), metrics.height()));
    // With an 11-pixel font the margin tries 15, 30, 60 and so on; once it is above 4096 the loop
    // stops even if glyphs still reach the border.
    for (int margin = 4 + m_font.pixelSize();; margin *= 2) {
        QImage canvas = withFrameResolution(QImage(
            bounds.width() + 2 + 2 * margin, bounds.height() + 2 + 2 * margin, QImage::Format_ARGB32_Premultiplied));
        // With a null canvas the runs stay reset and exact stays false.
        if (canvas.isNull())
            return; // too large to hold: the painter draws every frame
        canvas.fill(Qt::transparent);
        // Where the cell's top left lies on the canvas.
        const int cellX = margin + 1 - bounds.left();
        const int cellY = margin + 1 - (base + bounds.top());
        {
            QPainter painter(&canvas);
            painter.setFont(m_font);
            painter.setBackgroundMode(Qt::TransparentMode);
            if (m_shadowOverlay) {
                painter.setPen(m_blackText ? Qt::white : Qt::black);
                painter.drawText(cellX - 1, cellY + base, text);
                painter.drawText(cellX, cellY + base - 1, text);
                painter.drawText(cellX + 1, cellY + base, text);
                painter.drawText(cellX, cellY + base + 1, text);
            }
            painter.setPen(m_color);
            painter.drawText(cellX, cellY + base, text);
        }

        bool touchesBorder = false, blended = false;
        auto runs = std::make_shared<std::vector<OverlayStamp::Run>>();
        const int w = canvas.width(), h = canvas.height();
        // Each row is split into stretches of identical pixel values, skipping transparent ones.
        // The runs come out ordered by row and then by column, which lets OverlayStamp::apply stop
        // at the first row below its pixels.
        for (int y = 0; y < h; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
            for (int x = 0; x < w;) {
                const QRgb pixel = line[x];
                const int alpha = qAlpha(pixel);
                if (alpha == 0) {
                    ++x;
                    continue;
                }
                blended |= alpha != 255;
                // The left, top and bottom borders are checked here; the right border is checked
                // once the run's end is known.
                touchesBorder |= x == 0 || y == 0 || y == h - 1;
                int end = x + 1;
                while (end < w && line[end] == pixel)
                    ++end;
                touchesBorder |= end == w;
                // Subtracting the cell's position makes runs independent of the margin, so they
                // sit relative to the cell as paint places it.
                runs->push_back({y - cellY, x - cellX, end - x, static_cast<uchar>(qRed(pixel)),
                    static_cast<uchar>(qGreen(pixel)), static_cast<uchar>(qBlue(pixel))});
                x = end;
            }
        }
        // Partial alpha means antialiased pixels, which copying cannot reproduce; the runs stay
        // null and exact stays false.
        if (blended)
            return; // coverage between 0 and full: blending is the painter's
        // When the margin gives up, the runs and bounds are still stored, but exact is false, so
        // draw paints and area reports the whole frame.
        if (!touchesBorder || margin > 4096) {
            m_picture.exact = !touchesBorder;
            m_picture.bounds = QRect();
            for (const OverlayStamp::Run &run : *runs)
                m_picture.bounds |= QRect(run.x, run.y, run.length, 1);
            m_picture.runs = std::move(runs);
            return;
        }
    }
}

bool FrameOverlay::copiesRuns(const QImage &frame, const QString &text) const
{
    // Copying pixels stands in for painting only where painting writes the
    // pen colours as they are.
    if ((frame.format() != QImage::Format_RGB888 && frame.format() != QImage::Format_RGB32)
        || frame.devicePixelRatio() != 1.0 || m_color.alpha() != 255)
        return false;
    const auto matches = [&](const RenderedText &picture) {
        return picture.valid && text == picture.text && frame.dotsPerMeterX() == picture.dpmX
            && frame.dotsPerMeterY() == picture.dpmY;
    };
    // The current entry is checked first, then the previous one through a swap; a render happens
    // only when neither matches, replacing the entry that was just swapped in.
    if (!matches(m_picture)) {
        std::swap(m_picture, m_previousPicture);
        if (!matches(m_picture))
            render(text, frame);
    }
    return m_picture.exact;
}

OverlayStamp FrameOverlay::stampAt(int frameWidth) const
{
    OverlayStamp stamp;
    stamp.m_runs = m_picture.runs;
    // The same advance and 2-pixel gap as paint's x, so copied runs land where a painter would
    // draw.
    stamp.m_left = frameWidth - (m_picture.advance + 2); // the text ends 2 pixels from the right
    return stamp;
}

const QImage &FrameOverlay::cameraFrameLike()
{
    // The overlay reads only its format, pixel ratio and resolution, which stamp uses when no
    // frame is at hand.
    static const QImage kFrame(1, 1, QImage::Format_RGB888);
    return kFrame;
}

std::optional<OverlayStamp> FrameOverlay::stamp(QSize frameSize, const QDateTime &now) const
{
    OverlayStamp stamp;
    // Nothing to draw gives an empty stamp rather than nullopt, because nullopt means only a
    // painter can draw it.
    if ((!m_locationOverlay && !m_dateTimeOverlay) || frameSize.isEmpty())
        return stamp;
    if (!copiesRuns(cameraFrameLike(), currentText(now)))
        return std::nullopt;
    stamp = stampAt(frameSize.width());
    // The bounds are relative to the frame's top row, so only a horizontal shift is needed before
    // clipping to the frame.
    stamp.m_area = m_picture.bounds.translated(stamp.m_left, 0) & QRect(QPoint(0, 0), frameSize);
    return stamp;
}

void OverlayStamp::apply(QImage &pixels, QPoint origin) const
{
    const bool rgb32 = pixels.format() == QImage::Format_RGB32;
    if (isEmpty() || (pixels.format() != QImage::Format_RGB888 && !rgb32))
        return;
    const int width = pixels.width(), height = pixels.height();
    // This is the cell's left in the pixels' own coordinates.
    const int left = m_left - origin.x();
    uchar *bits = pixels.bits();
    const qsizetype stride = pixels.bytesPerLine();
    for (const Run &run : *m_runs) {
        const int y = run.y - origin.y();
        if (y < 0)
            continue;
        // Runs ascend by row, so no later run can fall inside the pixels.
        if (y >= height)
            break; // runs go down the rows
        const int from = std::max(0, left + run.x);
        // Columns are clipped to the image; a run wholly off to one side gives to ≤ from, and
        // nothing is written.
        const int to = std::min(width, left + run.x + run.length);
        if (rgb32) {
            // qRgb makes the value opaque, matching the opaque alpha that RGB32 holds.
            std::fill(reinterpret_cast<QRgb *>(bits + y * stride) + from,
                reinterpret_cast<QRgb *>(bits + y * stride) + std::max(from, to), qRgb(run.r, run.g, run.b));
            continue;
        }
        // RGB888 stores three bytes per pixel in red, green, blue order.
        uchar *p = bits + y * stride + 3 * from;
        for (int x = from; x < to; ++x, p += 3) {
            p[0] = run.r;
            p[1] = run.g;
            p[2] = run.b;
        }
    }
}

QRect FrameOverlay::area(const QImage &frame, const QDateTime &now) const
{
    if ((!m_locationOverlay && !m_dateTimeOverlay) || frame.isNull())
        return {};
    if (!copiesRuns(frame, currentText(now)))
        return frame.rect();
    return m_picture.bounds.translated(stampAt(frame.width()).m_left, 0) & frame.rect();
}

void FrameOverlay::draw(QImage &frame, const QDateTime &now) const { draw(frame, now, frame.width(), 1); }

void FrameOverlay::draw(QImage &part, const QDateTime &now, int frameWidth, int scaleDenominator) const
{
    if ((!m_locationOverlay && !m_dateTimeOverlay) || part.isNull())
        return;
    const QString &text = currentText(now);
    // Runs exist only at full scale, so scaled parts are always painted.
    if (scaleDenominator > 1 || !copiesRuns(part, text)) {
        paint(part, text, frameWidth, scaleDenominator);
        return;
    }
    stampAt(frameWidth).apply(part);
}
