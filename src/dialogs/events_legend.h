#pragma once
// The small window that explains the events window's icons, and the icons
// themselves.

#include <QIcon>
#include <QWidget>

#include <cstdint>

// The icon of an event type (0 ... 7, as stored); a null icon for any other
// value, as a record read from a file may hold one.
QIcon eventTypeIcon(int32_t type);

// "Legend": a fixed tool window that stays on top, one row per event type,
// an icon and its text. No behaviour of its own.
class EventsLegend : public QWidget {
    Q_OBJECT
public:
    explicit EventsLegend(QWidget *parent = nullptr);
};
