#include "common/paths.h"

#include <QCoreApplication>

namespace paths {

QString programFolder() { return withTrailingSlash(QCoreApplication::applicationDirPath()); }

QString changeExtension(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString programFileWithExtension(const QString &extension)
{
    return changeExtension(QCoreApplication::applicationFilePath(), extension);
}

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace paths
