/*
 * Builds display formats from the system locale: the short date plus the long time with its zone
 * token removed. Each result is computed on first use and cached in a static, so later locale
 * changes are not seen.
 */
#include "common/date_time_text.h"

#include <QLocale>

namespace {

// Qt's long time format carries the zone ("t"); quoted text is kept as it is.
QString withoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // An unquoted 't' and the spaces before it are dropped: "HH:mm:ss t" becomes "HH:mm:ss".
        if (!quoted && c == QLatin1Char('t')) {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

} // namespace

namespace dateTimeText {

const QString &format()
{
    static const QString kFormat = [] {
        const QLocale locale = QLocale::system();
        return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ')
            + withoutZone(locale.timeFormat(QLocale::LongFormat));
    }();
    return kFormat;
}

QString text(const QDateTime &at) { return QLocale::system().toString(at, format()); }

QString timeText(const QTime &at)
{
    static const QString kFormat = withoutZone(QLocale::system().timeFormat(QLocale::LongFormat));
    return QLocale::system().toString(at, kFormat);
}

bool showsMilliseconds()
{
    // Scans format() for an unquoted 'z', Qt's millisecond token.
    static const bool kShows = [] {
        bool quoted = false;
        for (const QChar c : format()) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            else if (!quoted && c == QLatin1Char('z'))
                return true;
        }
        return false;
    }();
    return kShows;
}

} // namespace dateTimeText
