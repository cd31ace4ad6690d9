#pragma once
// The windows the camera views live in, on the main window's scroll box.
// Main thread only.

#include <QFrame>
#include <QPoint>
#include <QRect>

class QScrollArea;
class CameraView;

// The scroll box's content grows with the host windows placed on it, so
// every window stays reachable by scrolling.
class ScrollContent : public QWidget {
public:
    explicit ScrollContent(QScrollArea *box);
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *m_box;
};

// The host window of one view: a sizing border, no caption, never below
// 120 x 100 pixels. It refuses to close; closed nevertheless, it shuts its
// view down first.
class CameraWindow : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 120;
    static constexpr int kMinHeight = 100;
    static constexpr int kBorder = 3;

    explicit CameraWindow(QWidget *parent);
    ~CameraWindow() override;

    QWidget *hostPanel = nullptr;
    CameraView *view() const { return m_view; }
    void setView(CameraView *view);
    // Frees the view after its shutdown().
    void closeView();
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    // The nearest multiple of 8, a tie going to the even multiple (12 gives
    // 16, 4 gives 0, 20 gives 16).
    static int snapToGrid(int value);
    // After a drag by the header: left and top snap to the grid, and never
    // stay above or left of the scroll box's content, where no scrolling
    // reaches.
    void snapPosition();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CameraView *m_view = nullptr;
    bool m_selected = false;
    // Sizing by the border.
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_dragGeometry;
};
