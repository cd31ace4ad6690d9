#pragma once
// The picture area of a camera view. Main thread only.

#include "motion/motion_tint.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <vector>

class QPainter;

// The picture area's image: drawn from the top left, at its natural size or
// scaled to fit with its aspect ratio kept.
class CameraPicture : public QWidget {
    Q_OBJECT
public:
    explicit CameraPicture(QWidget *parent);
    void setPicture(const QImage &picture);
    // Shows a frame as the motion detector's working image would show it,
    // without that copy of the frame: the tint is applied, and the pixels
    // kept by keepUnderOverlay put back, while the part on screen is
    // converted. keepUnderOverlay runs before the overlays are drawn into
    // the frame, setTintedPicture after.
    void keepUnderOverlay(const QImage &frame, const QRect &area);
    void setTintedPicture(const QImage &frame, const MotionTint &tint);
    void clear();
    // The picture as shown.
    QImage picture() const;
    void setStretch(bool stretch);
    bool stretch() const { return m_stretch; }

signals:
    // What a frame must fill: the area's size, and whether the picture is
    // scaled to fit it or shown at its size from the top left.
    void shownAreaChanged(QSize area, bool stretch);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool paintIntoBackingStore(QPainter &painter, const QRect &shown) const;
    // Pixels x .. x + count - 1 of row y as shown (RGB888).
    const uchar *shownRow(int y, int x, int count) const;

    QImage m_picture;
    bool m_stretch = false;
    bool m_tinted = false;
    MotionTint m_tint;
    QImage m_under; // frame pixels under the overlays, at m_underArea
    QRect m_underArea;
    QImage m_pendingUnder; // kept for the tinted picture that comes next
    QRect m_pendingUnderArea;
    mutable std::vector<uchar> m_row; // a shown row that differs from the frame's
};
