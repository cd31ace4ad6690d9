/*
 * Small path and text helpers built on the program location reported by QCoreApplication and on
 * plain QString edits.
 */
#include "app/vs_uUtils.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vs {

QString ProgramFolder()
{
    return IncludePathDelimiter(QCoreApplication::applicationDirPath());
}

QString ChangeFileExt(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last slash counts as an extension. "/a.b/c" with ".xml" gives
    // "/a.b/c.xml", and "/a/uoculant.log" gives "/a/uoculant.xml".
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString ProgramFileWithExt(const QString &extension)
{
    return ChangeFileExt(QCoreApplication::applicationFilePath(), extension);
}

QString IncludePathDelimiter(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString SafeFileNamePart(const QString &location)
{
    // Checked before any replacing, so only "." or ".." as the whole text changes; "a..b" stays as
    // it is.
    if (location == QLatin1String(".") || location == QLatin1String(".."))
        return QStringLiteral("_");
    QString safe = location;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.replace(QChar(0), QLatin1Char('_'));
    return safe;
}

QString SingleLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(0));
    return text;
}

} // namespace vs
