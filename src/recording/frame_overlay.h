#pragma once
// The camera location and the date and time drawn into every frame, top
// right, before it is shown, buffered or recorded. Main thread (it paints
// text, which needs the application's font database).

#include "config/station_config.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The overlay's pixels for one text placed on frames of one width, as solid
// runs of colour. Immutable and cheap to copy, so a frame can carry it to
// the recorder's writer and have it drawn there, on that thread.
class OverlayStamp {
public:
    // One row stretch of equal colour, relative to the text cell's top left.
    struct Run {
        int y, x, length;
        uchar r, g, b;
    };

    bool isEmpty() const { return !m_runs || m_runs->empty(); }
    // The frame pixels it changes.
    QRect area() const { return m_area; }
    // Draws into pixels (RGB888 or RGB32), which hold the frame's pixels from origin
    // (frame coordinates) on; whatever lies outside them is left out.
    void apply(QImage &pixels, QPoint origin = {}) const;

private:
    friend class FrameOverlay;
    std::shared_ptr<const std::vector<Run>> m_runs;
    int m_left = 0; // the text cell's left in the frame
    QRect m_area;
};

// The current date and time in the system's short date and long time
// formats, without a time zone (as a clock on a picture shows it).
QString overlayDateTimeText(const QDateTime &now);

// 00BBGGRR, or a system colour identifier (0x80000000 | index) resolved
// against the desktop's current palette.
QColor overlayColor(uint32_t color);

class FrameOverlay {
public:
    FrameOverlay() { setFont(FontSpec{}); } // Arial, 8, black; needs the application

    // Camera options that shape the overlay: location, the three overlay
    // switches and cameraOverlayFont.
    void apply(const CameraConfig &config);
    void setFont(const FontSpec &font);
    void setOptions(const QString &location, bool locationOverlay, bool dateTimeOverlay, bool shadowOverlay);

    // What draw() writes at this time; empty when both overlays are off.
    QString text(const QDateTime &now) const;
    // The overlay of this time for camera frames (RGB888) of this size, to
    // be drawn later or elsewhere; nothing when only a painter draws it
    // right (blended glyphs, a translucent colour). Empty when both
    // overlays are off.
    std::optional<OverlayStamp> stamp(QSize frameSize, const QDateTime &now) const;
    // Draws into the frame: the text ends 2 pixels from the right edge,
    // 2 from the top, over a one-pixel shadow when asked. Any format that
    // QPainter paints on; camera frames are RGB888. The text is shaped and
    // painted once per distinct text and options; RGB888 frames then only
    // get its pixels copied in, with no allocation while the text stays.
    void draw(QImage &frame, const QDateTime &now) const;
    // The same on a part of a frame of frameWidth: its top left at
    // 1/scaleDenominator of the size, as a view decodes what it shows.
    void draw(QImage &part, const QDateTime &now, int frameWidth, int scaleDenominator) const;
    // The part of the frame draw(frame, now) may change: the text's pixels,
    // or the whole frame where a painter draws it; empty when nothing.
    QRect area(const QImage &frame, const QDateTime &now) const;

    // Shapes and paints text straight into the frame, shadow included: what
    // Draw does for frames it cannot copy pixels into, kept apart for
    // comparisons of the two ways.
    void paint(QImage &frame, const QString &text) const { paint(frame, text, frame.width(), 1); }
    void paint(QImage &part, const QString &text, int frameWidth, int scaleDenominator) const;

    const QFont &font() const { return m_font; }
    QColor fontColor() const { return m_color; }

private:
    QString m_location;
    bool m_locationOverlay = false;
    bool m_dateTimeOverlay = false;
    bool m_shadowOverlay = false;
    QFont m_font;
    QColor m_color = Qt::black;
    bool m_blackText = true; // the stored colour is clBlack: white shadow

    static QFont makeFont(const FontSpec &spec);

    // The text of the last draw() and the runs it paints, kept because the
    // text changes once a second at most. Main thread, like draw().
    struct ClockText {
        bool valid = false;
        QDate date; // the clock reading text shows
        QTime time;
        QString text;
    };
    mutable ClockText m_text;
    mutable ClockText m_previousText;
    struct RenderedText {
        bool valid = false;
        bool exact = false; // false: only a painter gets it right
        QString text;
        int dpmX = 0;
        int dpmY = 0;
        int advance = 0;
        // Shared with the stamps made of it: a new text gets new runs.
        std::shared_ptr<const std::vector<OverlayStamp::Run>> runs;
        QRect bounds; // relative to the text cell, like the runs
    };
    mutable RenderedText m_picture;
    mutable RenderedText m_previousPicture; // the text before, kept for frames that alternate

    void invalidate();
    const QString &currentText(const QDateTime &now) const;
    void render(const QString &text, const QImage &frame) const;
    // Whether runs can be copied into the frame for this text (rendering
    // them first when needed); else a painter draws it.
    bool copiesRuns(const QImage &frame, const QString &text) const;
    // A camera frame as the decoder makes it, for what only depends on its
    // format and resolution.
    static const QImage &cameraFrameLike();
    // The rendered runs placed on frames of this width (area left empty).
    OverlayStamp stampAt(int frameWidth) const;
};
