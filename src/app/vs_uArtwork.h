#pragma once
// The program's own pictures, compiled in as resources under ":/artwork".
// Button pictures are drawn in "currentColor", so one picture gives both the
// inactive and the active look.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vs::artwork {

// Call once before the first picture is used (the resources live in a
// static library).
void Initialize();

enum class TLook { Inactive, Active, Disabled };

// name: file name without ".svg", e.g. "onoff".
QIcon ButtonIcon(const QString &name, TLook look, int size = 28);
// A picture rendered at exactly this size (stretched when it allows it).
QPixmap Picture(const QString &name, QSize size, qreal devicePixelRatio = 1.0);
QIcon ApplicationIcon();

} // namespace vs::artwork
