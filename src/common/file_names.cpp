#include "common/file_names.h"

namespace fileNames {

QString safePart(const QString &location)
{
    if (location == QLatin1String(".") || location == QLatin1String(".."))
        return QStringLiteral("_");
    QString safe = location;
    for (QChar &c : safe)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    // Cut whole characters only, so a name never ends in half a UTF-8
    // sequence or half a surrogate pair.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < safe.size();) {
        const qsizetype step = safe.at(i).isHighSurrogate() && i + 1 < safe.size() ? 2 : 1;
        const qsizetype size = safe.mid(i, step).toUtf8().size();
        if (bytes + size > kMaxPartBytes) {
            safe.truncate(i);
            break;
        }
        bytes += size;
        i += step;
    }
    return safe;
}

} // namespace fileNames

namespace text {

QString singleLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(0));
    return text;
}

} // namespace text
