/*
 * Draws the eight event-type icons with QPainter and lays them out in the legend window. drawIcon
 * paints one 16-pixel shape, filled or hollow. eventTypeIcon builds all eight icons once, indexed
 * by the stored type value, and returns copies of them. The EventsLegend constructor asks
 * eventTypeIcon for each type in its own listed order and pairs each icon with that type's text.
 */
#include "dialogs/events_legend.h"

#include "events/camera_event.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int kIconSize = 16;

enum class Shape { Disc, Square, Triangle, Arrow, Star };

// Filled for "on" and for the one-off events, hollow for "off".
QPixmap drawIcon(Shape shape, const QColor &colour, bool filled)
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is the fill colour darkened by factor 130, so a hollow shape and a filled shape
    // of one colour share the same edge.
    painter.setPen(QPen(colour.darker(130), 1.6));
    painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    // An 11-pixel square inset by 2.5 pixels, so the 1.6-pixel pen (0.8 on each side) stays inside
    // the 16-pixel pixmap: 2.5 - 0.8 = 1.7 and 13.5 + 0.8 = 14.3.
    const QRectF box(2.5, 2.5, 11, 11);
    switch (shape) {
    case Shape::Disc: painter.drawEllipse(box); break;
    case Shape::Square: painter.drawRect(box); break;
    case Shape::Triangle: {
        const QPointF points[] = {{8, 2.5}, {13.5, 13.5}, {2.5, 13.5}};
        painter.drawPolygon(points, 3);
        break;
    }
    case Shape::Arrow: {
        // The arrow ignores filled: the arc is an unfilled ring drawn with a thicker pen, and the
        // head is a filled triangle.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 2.0));
        // Qt measures arcs in sixteenths of a degree. This arc starts at 60° and runs 280°, ending
        // at 340°; the 80° gap on the upper right is where the head sits.
        painter.drawArc(box, 60 * 16, 280 * 16);
        painter.setBrush(colour);
        const QPointF head[] = {{10.5, 0.5}, {14.5, 4.5}, {9, 6}};
        painter.drawPolygon(head, 3);
        break;
    }
    case Shape::Star: {
        QPainterPath star;
        // Ten points alternate between radius 7 (tips) and radius 3 (notches), 36° apart, starting
        // straight up from the centre (8, 8); i = 0 gives (8, 1).
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 ? 3.0 : 7.0;
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const QPointF point(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
            if (i == 0)
                star.moveTo(point);
            else
                star.lineTo(point);
        }
        star.closeSubpath();
        painter.drawPath(star);
        break;
    }
    }
    return pixmap;
}

} // namespace

QIcon eventTypeIcon(int32_t type)
{
    // A function-local static, so the eight icons are painted on the first call only; each later
    // call returns a QIcon copy of an entry.
    static const std::array<QIcon, 8> kIcons = [] {
        const QColor camera(0x2e, 0x9d, 0x3a);
        const QColor continuous(0xd0, 0x30, 0x30);
        const QColor motion(0xe0, 0x8a, 0x10);
        return std::array<QIcon, 8>{
            QIcon(drawIcon(Shape::Disc, camera, true)),
            QIcon(drawIcon(Shape::Disc, camera, false)),
            QIcon(drawIcon(Shape::Square, continuous, true)),
            QIcon(drawIcon(Shape::Square, continuous, false)),
            QIcon(drawIcon(Shape::Triangle, motion, true)),
            QIcon(drawIcon(Shape::Triangle, motion, false)),
            QIcon(drawIcon(Shape::Star, QColor(0xf0, 0xc0, 0x00), true)),
            QIcon(drawIcon(Shape::Arrow, QColor(0x20, 0x70, 0xc0), true)),
        };
    }();
    // Example: type 8 or -1 gives a null QIcon instead of reading past the array.
    if (type < 0 || type >= static_cast<int32_t>(kIcons.size()))
        return {};
    return kIcons[static_cast<size_t>(type)];
}

EventsLegend::EventsLegend(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmEventInfo"));
    setWindowTitle(QStringLiteral("Legend"));
    // Auto-fill, with the Window role set to white below, paints the whole background white.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto *grid = new QGridLayout(this);
    // The legend's row order, independent of the types' numeric values; each row's icon still
    // comes from eventTypeIcon by the type's value.
    const CameraEventType order[] = {CameraEventType::CameraSwitchedOff, CameraEventType::CameraSwitchedOn,
        CameraEventType::ContinuousRecordingSwitchedOff, CameraEventType::ContinuousRecordingSwitchedOn,
        CameraEventType::MotionRecordingSwitchedOff, CameraEventType::MotionRecordingSwitchedOn,
        CameraEventType::CameraReconnectionAttempted, CameraEventType::MotionDetected};
    int row = 0;
    for (const CameraEventType type : order) {
        auto *icon = new QLabel(this);
        icon->setPixmap(eventTypeIcon(static_cast<int32_t>(type)).pixmap(kIconSize, kIconSize));
        auto *text = new QLabel(cameraEventTypeText(type), this);
        // Rows get the object names lblLegend0 to lblLegend7, in this order.
        text->setObjectName(QStringLiteral("lblLegend%1").arg(row));
        // The icon label has no text of its own, so it borrows the type's text as its accessible
        // name.
        icon->setAccessibleName(text->text());
        grid->addWidget(icon, row, 0);
        grid->addWidget(text, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    setFixedSize(225, 217);
}
