/*
 * Gives the build and source folders fixed at build time and reads or writes whole files; a file
 * that will not open reads empty or stays unwritten.
 */
#include "test_support.h"

#include <QFile>

namespace testsupport {

QString binDir() { return QStringLiteral(UOCULANT_BIN_DIR); }
QString sourceDir() { return QStringLiteral(UOCULANT_SOURCE_DIR); }

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace testsupport
