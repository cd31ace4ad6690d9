#pragma once
// Where the station's files are: beside the program, in folders that end
// with "/".

#include <QString>

namespace paths {

// Folder of the running program, with a trailing "/".
QString programFolder();
// The path with its extension replaced ("" appends).
// changeExtension("/a/uoculant", ".xml") gives "/a/uoculant.xml".
QString changeExtension(const QString &path, const QString &extension);
// The program's own path with its extension replaced: the configuration
// (".xml") and the log (".log") live there.
QString programFileWithExtension(const QString &extension);
// Appends "/" unless the folder already ends with it.
QString withTrailingSlash(const QString &folder);

} // namespace paths
