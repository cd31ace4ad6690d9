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
class TBalloonHint {
public:
    static void Show(QWidget *owner, const QString &text, int ms);
    static void Hide();
    static bool Showing();
    static QString Text();
};

// Shows its active look while the mouse is over it; otherwise the look its
// state asks for (SetActiveLook).
class TImageButton : public QToolButton {
    Q_OBJECT
public:
    // picture: artwork name; hint: tooltip and accessible name.
    TImageButton(const QString &objectName, const QString &picture, const QString &hint, QWidget *parent);

    void SetActiveLook(bool active);
    bool ActiveLook() const { return m_activeLook; }
    // The hint may change with the state (e.g. "Switch all On"/"Switch all Off").
    void SetHint(const QString &hint);
    // A balloon button shows its hint next to itself as soon as the mouse
    // moves over it, for BalloonMs, and closes it when the mouse leaves;
    // other buttons keep the usual delayed tooltip.
    void SetBalloonHint(bool balloon);
    static constexpr int BalloonMs = 2000;

signals:
    void MouseEntered();
    void MouseLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ShowLook(bool active);

    QIcon m_inactive;
    QIcon m_active;
    QIcon m_disabled;
    bool m_activeLook = false;
    bool m_balloon = false;
};

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString &objectName, const QString &text, const QString &hint, QWidget *parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class TTitlePanel : public QWidget {
    Q_OBJECT
public:
    TTitlePanel(const QString &objectName, const QString &picture, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_picture;
    QPixmap m_cache;
};
