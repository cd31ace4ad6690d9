#pragma once
// Small helpers shared by the core and the GUI. No widgets here: the core
// library compiles this file.

#include <QString>

namespace vs {

// Folder of the running program, with a trailing "/".
QString ProgramFolder();
// The running program's path with its extension replaced ("" appends).
// ChangeFileExt("/a/uoculant", ".xml") gives "/a/uoculant.xml".
QString ChangeFileExt(const QString &path, const QString &extension);
// The program's own path with its extension replaced: the configuration
// (".xml") and the log (".log") live there.
QString ProgramFileWithExt(const QString &extension);
// Appends the path delimiter "/" unless the text already ends with it.
QString IncludePathDelimiter(const QString &folder);
// The most bytes (UTF-8) SafeFileNamePart keeps: with a date and time
// appended the name stays within what every common file system takes,
// encrypting ones (143 bytes) included.
inline constexpr qsizetype kMaxFileNamePartBytes = 100;
// A camera location made safe to stand as part of a file name: "/", NUL and
// the other control characters become "_", "." or ".." as a whole become
// "_" so a location can never change which folder a still image or a
// recording lands in, and the text is cut to kMaxFileNamePartBytes.
QString SafeFileNamePart(const QString &location);
// The text without CR, LF and NUL, so a configured or received text cannot
// end a protocol line (a mail header, an FTP command) early.
QString SingleLine(QString text);

} // namespace vs
