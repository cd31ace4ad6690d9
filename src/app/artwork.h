#pragma once
// The program's own pictures, compiled in as resources under ":/artwork".
// Button pictures are drawn in "currentColor", so one picture gives both the
// inactive and the active look.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace artwork {

// Call once before the first picture is used (the resources live in a
// static library).
void initialize();

enum class ButtonLook { Inactive, Active, Disabled };

// name: file name without ".svg", e.g. "onoff".
QIcon buttonIcon(const QString &name, ButtonLook look, int size = 28);
// A picture rendered at exactly this size (stretched when it allows it).
QPixmap picture(const QString &name, QSize size, qreal devicePixelRatio = 1.0);
QIcon applicationIcon();

} // namespace artwork
