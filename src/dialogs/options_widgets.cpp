/*
 * Implements the shared options-dialog helpers and FieldBalloon. Each helper styles a widget and
 * gives it to the given parent or dialog. FieldBalloon keeps one balloon per field by storing a
 * pointer to it in a dynamic property on the field. show reuses that balloon or creates it, places
 * it under the field, restarts its close timer and raises an accessibility alert. at reads the
 * same property and returns the balloon only while it is visible.
 */
#include "dialogs/options_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QStyle>

namespace optionsWidgets {

// Adds the fixed-size dialog hint and removes the context help button. setFixedSize then locks the
// size at width by height.
void makeFixedWhiteDialog(QDialog *dialog, int width, int height)
{
    dialog->setWindowFlags(
        (dialog->windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    dialog->setFixedSize(width, height);
    QPalette white = dialog->palette();
    white.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(white);
    // Without autoFillBackground the white Window colour of the palette would not be painted.
    dialog->setAutoFillBackground(true);
}

QFrame *headerStrip(const QString &title, QWidget *parent)
{
    auto *strip = new QFrame(parent);
    strip->setObjectName(QStringLiteral("pnlHeader"));
    strip->setFrameShape(QFrame::NoFrame);
    // The objectName selector paints the background on the strip only and not on its children;
    // labels inside get white bold text.
    strip->setStyleSheet(QStringLiteral("QFrame#pnlHeader { background: #1f3a56; }"
                                        "QLabel { color: white; font-weight: bold; }"));
    auto *caption = new QLabel(title, strip);
    caption->setObjectName(QStringLiteral("lblHeader"));
    QFont big = caption->font();
    // Scales the inherited font by 1.4; for example 9 pt becomes 12.6 pt.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    caption->setFont(big);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(caption);
    return strip;
}

QPushButton *linkButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The style sheet strips the border and padding, so only underlined, left-aligned text shows.
    // Focus gets a dotted outline and hover changes the colour.
    button->setStyleSheet(QStringLiteral("QPushButton { color: #0645ad; text-decoration: underline; border: none;"
                                         " text-align: left; padding: 0px; }"
                                         "QPushButton:focus { outline: 1px dotted #0645ad; }"
                                         "QPushButton:hover { color: #d05a00; }"));
    return button;
}

// Links each neighbouring pair with setTabOrder. A list of one or no widgets sets nothing.
void setTabChain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

} // namespace optionsWidgets

namespace {

const char *const kBalloonProperty = "uoculantFieldBalloon";

} // namespace

// The balloon's parent is the field's top-level window, and it uses tooltip and frameless flags.
// WA_ShowWithoutActivating keeps the keyboard focus in the field while the balloon shows.
FieldBalloon::FieldBalloon(QWidget *field)
    : QFrame(field->window(), Qt::ToolTip | Qt::FramelessWindowHint), m_field(field), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("FieldBalloon"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("FieldBalloon { background: #ffffe1; border: 1px solid #767676;"
                                 " border-radius: 6px; } QLabel { color: black; }"));
    auto *icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->addWidget(icon);
    layout->addWidget(m_text);
    m_timer.setSingleShot(true);
    // On timeout the balloon is closed, which hides it; it stays attached to the field and show
    // reuses it.
    connect(&m_timer, &QTimer::timeout, this, &QWidget::close);
    // Registers the balloon on the field, so later show and at calls find it through the property.
    field->setProperty(kBalloonProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

FieldBalloon *FieldBalloon::at(const QWidget *field)
{
    auto *balloon = qobject_cast<FieldBalloon *>(field->property(kBalloonProperty).value<QObject *>());
    // A balloon that exists but is hidden counts as none.
    return balloon && balloon->isVisible() ? balloon : nullptr;
}

FieldBalloon *FieldBalloon::show(QWidget *field, const QString &text, int ms)
{
    auto *balloon = qobject_cast<FieldBalloon *>(field->property(kBalloonProperty).value<QObject *>());
    if (!balloon)
        balloon = new FieldBalloon(field);
    balloon->m_text->setText(text);
    balloon->setAccessibleName(text);
    // The size is adjusted before positioning so the frame fits the new text.
    balloon->adjustSize();
    // Below the field, its tip at the field's middle third.
    const QPoint below = field->mapToGlobal(QPoint(field->width() / 3, field->height()));
    balloon->move(below.x(), below.y() + 2);
    // The call is qualified because the static show(field, text, ms) hides the inherited
    // QWidget::show.
    balloon->QWidget::show();
    balloon->raise();
    // start restarts a running timer, so showing the balloon again gives it the full time again.
    balloon->m_timer.start(ms);
    // Sends an Alert event so assistive technology announces the balloon text, which was also set
    // as the accessible name.
    QAccessibleEvent alert(balloon, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    return balloon;
}
