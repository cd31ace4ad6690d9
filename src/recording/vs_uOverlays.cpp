#include "recording/vs_uOverlays.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace {

// Qt's long time format carries the zone ("t"), which a frame clock never
// showed; quoted text is kept as it is.
QString WithoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

const QString &DateTimeFormat()
{
    static const QString format = [] {
        const QLocale locale = QLocale::system();
        return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
               WithoutZone(locale.timeFormat(QLocale::LongFormat));
    }();
    return format;
}

QPalette::ColorRole SystemColorRole(uint32_t index)
{
    switch (index) {
    case 5: return QPalette::Base;                                   // window
    case 7: case 8: case 9: case 19: return QPalette::WindowText;    // menu, window, caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;                                // button face
    case 16: return QPalette::Dark;                                  // button shadow
    case 17: return QPalette::PlaceholderText;                       // grey text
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

QString OverlayDateTimeText(const QDateTime &now)
{
    return QLocale::system().toString(now, DateTimeFormat());
}

QColor OverlayColor(uint32_t color)
{
    const uint32_t high = color >> 24;
    if (high == 0x80 || high == 0xFF)
        return QGuiApplication::palette().color(SystemColorRole(color & 0xFF));
    return FontColorToQColor(color);
}

QFont TOverlay::MakeFont(const TFontSpec &spec)
{
    QFont font(spec.Name);
    // Point sizes as a 96 dpi desktop turns them into pixels, whatever the
    // frame's own resolution says.
    const int points = spec.Size > 0 ? spec.Size : 8;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0))));
    // Solid pixels in exactly the font and shadow colours; no blending into
    // the picture, which compression would smear further.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void TOverlay::Apply(const TCameraConfig &config)
{
    SetFont(ParseFontSpec(config.CameraOverlayFont));
    SetOptions(config.CameraLocation, config.CameraLocationOverlay, config.CameraDateTimeOverlay,
               config.CameraShadowOverlay);
}

void TOverlay::SetFont(const TFontSpec &font)
{
    m_font = MakeFont(font);
    m_color = OverlayColor(font.Color);
    m_blackText = font.Color == 0x000000;
}

void TOverlay::SetOptions(const QString &location, bool locationOverlay, bool dateTimeOverlay,
                          bool shadowOverlay)
{
    m_location = location;
    m_locationOverlay = locationOverlay;
    m_dateTimeOverlay = dateTimeOverlay;
    m_shadowOverlay = shadowOverlay;
}

QString TOverlay::Text(const QDateTime &now) const
{
    if (!m_locationOverlay && !m_dateTimeOverlay)
        return {};
    QString text = m_locationOverlay ? m_location : QString();
    if (m_dateTimeOverlay) {
        if (!text.trimmed().isEmpty())
            text += QLatin1Char(' ') + OverlayDateTimeText(now);
        else
            text = OverlayDateTimeText(now);
    }
    return text;
}

void TOverlay::Draw(QImage &frame, const QDateTime &now) const
{
    if ((!m_locationOverlay && !m_dateTimeOverlay) || frame.isNull())
        return;
    const QString text = Text(now);
    QPainter painter(&frame);
    painter.setFont(m_font);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(m_font, &frame);
    const int x = frame.width() - (metrics.horizontalAdvance(text) + 2);
    // Positions name the top left of the text cell, as the baseline is
    // the font's ascent below it.
    const int base = metrics.ascent();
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
