#pragma once
// Helpers shared by the test programs.

#include <QString>

namespace testsupport {

// Folder of the built programs (camsim, uoculant-probe, uoculant).
QString binDir();
// Root of the source tree (data/, tools/).
QString sourceDir();
// Reads a whole file; empty when missing.
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
