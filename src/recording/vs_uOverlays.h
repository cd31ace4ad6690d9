#pragma once
// The camera location and the date and time drawn into every frame, top
// right, before it is shown, buffered or recorded. Main thread (it paints
// text, which needs the application's font database).

#include "config/vs_uCameraConfig.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QString>

// The current date and time in the system's short date and long time
// formats, without a time zone (as a clock on a picture shows it).
QString OverlayDateTimeText(const QDateTime &now);

// 00BBGGRR, or a system colour identifier (0x80000000 | index) resolved
// against the desktop's current palette.
QColor OverlayColor(uint32_t color);

class TOverlay {
public:
    TOverlay() { SetFont(TFontSpec{}); } // Arial, 8, black; needs the application

    // Camera options that shape the overlay: location, the three overlay
    // switches and CameraOverlayFont.
    void Apply(const TCameraConfig &config);
    void SetFont(const TFontSpec &font);
    void SetOptions(const QString &location, bool locationOverlay, bool dateTimeOverlay,
                    bool shadowOverlay);

    // What Draw writes at this time; empty when both overlays are off.
    QString Text(const QDateTime &now) const;
    // Draws into the frame: the text ends 2 pixels from the right edge,
    // 2 from the top, over a one-pixel shadow when asked. Any format that
    // QPainter paints on; camera frames are RGB888.
    void Draw(QImage &frame, const QDateTime &now) const;

    const QFont &Font() const { return m_font; }
    QColor FontColor() const { return m_color; }

private:
    QString m_location;
    bool m_locationOverlay = false;
    bool m_dateTimeOverlay = false;
    bool m_shadowOverlay = false;
    QFont m_font;
    QColor m_color = Qt::black;
    bool m_blackText = true; // the stored colour is clBlack: white shadow

    static QFont MakeFont(const TFontSpec &spec);
};
