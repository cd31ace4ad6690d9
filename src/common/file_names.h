#pragma once
// Texts from outside (a camera's location, a received line) made safe to
// stand in a file name or a protocol line.

#include <QString>

namespace fileNames {

// The most bytes (UTF-8) safePart keeps: with a date and time appended the
// name stays within what every common file system takes, encrypting ones
// (143 bytes) included.
inline constexpr qsizetype kMaxPartBytes = 100;

// A camera location made safe to stand as part of a file name: "/", NUL and
// the other control characters become "_", "." or ".." as a whole become
// "_" so a location can never change which folder a still image or a
// recording lands in, and the text is cut to kMaxPartBytes.
QString safePart(const QString &location);

} // namespace fileNames

namespace text {

// The text without CR, LF and NUL, so a configured or received text cannot
// end a protocol line (a mail header, an FTP command) early.
QString singleLine(QString text);

} // namespace text
