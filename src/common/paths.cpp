/*
 * Path helpers plus the choice of a station's folders. chooseStationFiles starts from
 * besideProgram. It switches the data folder to the share folder when the catalogue lies only
 * there. It then picks the file folder in this order: the command-line folder, the user folder
 * when installed, the user folder when the program folder is unwritable, and otherwise the program
 * folder. The reason is recorded for the log.
 */
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#ifndef UOCULANT_DATA_FROM_BIN
// The share data's path relative to the program folder; the build may define another.
#define UOCULANT_DATA_FROM_BIN "../share/uoculant"
#endif

namespace paths {

QString programFolder() { return withTrailingSlash(QCoreApplication::applicationDirPath()); }

QString changeExtension(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a folder: "/a.b/prog" gains the extension, while
    // "/a/x.tar.gz" only loses ".gz".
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

QString installedDataFolder(const QString &programFolder)
{
    // cleanPath resolves "..": "/usr/bin" gives "/usr/share/uoculant/".
    return withTrailingSlash(QDir::cleanPath(programFolder + QStringLiteral("/" UOCULANT_DATA_FROM_BIN)));
}

QString userDataFolder()
{
    return withTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

bool isWritableFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info { };
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Creating a file needs write permission, and entering the folder needs execute permission.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return false;
    // For everyone but root access() is the whole answer.
    return ::geteuid() != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

QString StationFiles::configuration() const
{
    // The program's name with ".xml" in the chosen folder: "/opt/x/uoculant" gives
    // "<folder>uoculant.xml".
    return folder + changeExtension(QFileInfo(programFile).fileName(), QStringLiteral(".xml"));
}

QString StationFiles::log() const
{
    return folder + changeExtension(QFileInfo(programFile).fileName(), QStringLiteral(".log"));
}

StationFiles besideProgram(const QString &programFile)
{
    const QString folder = withTrailingSlash(QFileInfo(programFile).absolutePath());
    // Files and data start in the same folder, with no reason.
    return {programFile, folder, folder, {}};
}

StationFiles chooseStationFiles(const QString &programFile, const QString &configFolder, const QString &dataFile)
{
    StationFiles files = besideProgram(programFile);
    const QString installed = installedDataFolder(files.dataFolder);
    // Installed only when the catalogue is missing beside the program yet present in share, so a
    // copy that brings its own catalogue stays portable.
    const bool isInstalled = !QFileInfo::exists(files.dataFolder + dataFile) && QFileInfo::exists(installed + dataFile);
    if (isInstalled)
        files.dataFolder = installed;

    if (!configFolder.isEmpty()) {
        // A relative folder is made absolute against the current directory.
        files.folder = withTrailingSlash(QFileInfo(configFolder).absoluteFilePath());
        files.reason = QStringLiteral("the folder named on the command line");
    } else if (isInstalled) {
        // An installed program uses the user folder even when its own folder is writable.
        files.folder = userDataFolder();
        files.reason = QStringLiteral("the user's data folder, as the program is installed");
    } else if (!isWritableFolder(files.folder)) {
        files.folder = userDataFolder();
        files.reason = QStringLiteral("the user's data folder, as the program's folder is read-only");
    } else {
        files.reason = QStringLiteral("the program's folder");
    }
    return files;
}

} // namespace paths
