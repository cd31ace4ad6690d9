#pragma once
// The controls of the main window's title bar that plain Qt widgets lack:
// an image button with an inactive and an active look, a clickable link
// label, and the panel that stretches its background picture.

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

// The one balloon hint of the application: a hint shown next to a control
// for a while, closed at once when asked.
class BalloonHint {
public:
    static void show(QWidget *owner, const QString &text, int ms);
    static void hide();
    static bool showing();
    static QString text();
    // Every other hint of the application comes as a balloon too, after
    // the usual delay, closed when the mouse leaves its control.
    static void useForAllHints();
    static constexpr int kHintMs = 5000;
};

// Shows its active look while the mouse is over it; otherwise the look its
// state asks for (setActiveLook).
class ImageButton : public QToolButton {
    Q_OBJECT
public:
    // picture: artwork name; hint: tooltip and accessible name.
    ImageButton(const QString &objectName, const QString &picture, const QString &hint, QWidget *parent);

    void setActiveLook(bool active);
    bool activeLook() const { return m_activeLook; }
    // The hint may change with the state (e.g. "Switch all On"/"Switch all Off").
    void setHint(const QString &hint);
    // A balloon button shows its hint next to itself as soon as the mouse
    // moves over it, for kBalloonMs, and closes it when the mouse leaves;
    // other buttons keep the usual delayed tooltip.
    void setBalloonHint(bool balloon);
    static constexpr int kBalloonMs = 2000;

signals:
    void mouseEntered();
    void mouseLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showLook(bool active);

    QIcon m_inactive;
    QIcon m_active;
    bool m_activeLook = false;
    bool m_balloon = false;
};

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString &objectName, const QString &text, const QString &hint, QWidget *parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString &objectName, const QString &picture, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_picture;
    QPixmap m_cache;
};
