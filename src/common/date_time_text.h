#pragma once
// The one way the station writes a date and time for people: the system's
// short date and long time, without a time zone (a frame's clock never
// showed one, and the log's records must read the same).

#include <QDateTime>
#include <QString>

namespace dateTimeText {

// The QLocale format behind text().
const QString &format();
QString text(const QDateTime &at);
// The time alone, in the long time format of text().
QString timeText(const QTime &at);
// Whether the format shows milliseconds (no locale's does).
bool showsMilliseconds();

} // namespace dateTimeText
