#pragma once
// The pan/tilt panel over a camera's picture: a grid of 150 x 100 pixels
// and a round marker the operator drags to where the camera's head should
// point. The panel only moves the marker; its owner decides when the head is
// told. Main thread only.

#include <QPoint>
#include <QWidget>

class PanTiltPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 150, kHeight = 100, kMarkerSize = 8;

    explicit PanTiltPanel(QWidget *parent = nullptr);

    // The marker's top left, kept within the grid's edges.
    QPoint markerPosition() const { return m_marker->pos(); }
    // Places the marker's centre on a position of the configuration.
    void placeMarker(int panTiltX, int panTiltY);
    QWidget *grid() const { return m_grid; }
    QWidget *marker() const { return m_marker; }

signals:
    // The marker moved under the mouse; final for a release and for a move
    // with Alt held, which are always sent.
    void markerMoved(bool final);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The arrow keys move the marker a pixel (ten with Shift); each press is
    // sent, as a release is.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void moveMarkerTo(QPoint topLeft);

    QWidget *m_grid;
    QWidget *m_marker;
};
