#pragma once
// Small parts the options dialogs share: the white header strip with the
// dialog's title, a push button that looks like a link (so a screen reader
// and the keyboard treat it as a button), and the balloon that points at a
// field whose entry was refused.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <initializer_list>

class QDialog;

namespace optionsWidgets {

// White dialog with a fixed border of the given client size.
void makeFixedWhiteDialog(QDialog *dialog, int width, int height);

// The strip across the top of a dialog carrying its title.
QFrame *headerStrip(const QString &title, QWidget *parent);

// A link-looking push button: flat, underlined, hand cursor. Its accessible
// name is its text.
QPushButton *linkButton(const QString &objectName, const QString &text, QWidget *parent);

// Tab order through the widgets in the given order.
void setTabChain(std::initializer_list<QWidget *> widgets);

} // namespace optionsWidgets

// A balloon hint pointing at a field: information icon, no title, closes by
// itself after the given time. One per field, so two refused fields show two
// balloons at once. Assistive technology hears it as an alert.
class FieldBalloon : public QFrame {
    Q_OBJECT
public:
    static constexpr int kShowMs = 5000;

    // Shows (or re-shows) the balloon of `field` with the text.
    static FieldBalloon *show(QWidget *field, const QString &text, int ms = kShowMs);
    // The balloon showing at `field`, or none.
    static FieldBalloon *at(const QWidget *field);

    QString text() const { return m_text->text(); }

private:
    explicit FieldBalloon(QWidget *field);

    QPointer<QWidget> m_field;
    QLabel *m_text;
    QTimer m_timer;
};
