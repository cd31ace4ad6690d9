#pragma once
// Replaces a data file (configuration, event store, log) as a whole. The new
// content goes to a temporary file beside the old one and is renamed over it
// only when every byte was written and flushed to the disk; any failure
// (a full disk, a file-size limit, an I/O error) removes the temporary file
// and leaves the old file exactly as it was.
//
// Writes go straight to the system, unbuffered, so a failure is seen at the
// write that caused it and never swallowed by a late buffer flush.

#include <QString>

#include <string_view>

enum class FileAccess {
    Default, // the old file's permission bits, else the usual ones
    OwnerOnly, // readable and writable by its owner alone (0600)
};

class AtomicFile {
public:
    explicit AtomicFile(QString path, FileAccess access = FileAccess::Default);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Each returns false after the first failure; errorString() says why.
    bool open();
    bool write(std::string_view bytes);
    // Flushes to the disk, closes and renames over the target.
    bool commit();

    const QString &path() const { return m_path; }
    // "Cannot write <path>: <reason>", empty while nothing failed.
    const QString &errorString() const { return m_error; }

private:
    bool fail(const QString &what, int error);
    void discard();

    QString m_path;
    QString m_tempPath;
    FileAccess m_access;
    QString m_error;
    int m_fd = -1;
    bool m_committed = false;
};

namespace dataFiles {

// Replaces path with content in one go. Returns the reason of a failure, or
// an empty text when the file now holds exactly content.
QString replaceFile(const QString &path, std::string_view content, FileAccess access = FileAccess::Default);

// Where moveAside put a data file that could not be read: the new name, or
// an empty name and the system's reason when the file could not be moved.
struct AsideFile {
    QString name;
    QString error;
};

// Renames an unreadable data file so that the next save cannot destroy it:
// to path + ".unreadable-" + the local time as yyyyMMdd-HHmmss, with "-2",
// "-3"... appended while that name is taken.
AsideFile moveAside(const QString &path);

// Writes one line about a data file that could not be saved to standard
// error, which works even when the log itself cannot be written.
void reportToStandardError(const QString &message);

} // namespace dataFiles
