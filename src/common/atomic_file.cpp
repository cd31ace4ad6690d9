/*
 * Replaces a file by writing the new bytes to a uniquely named temporary file beside it and
 * renaming that over the target, so the target holds either the old or the complete new content.
 * AtomicFile is used as open, any number of writes, then commit. Its first failure is recorded by
 * fail, which removes the temporary file; every later call then returns false. The destructor
 * discards anything left uncommitted. replaceFile runs that sequence once, moveAside renames a
 * file to a free timestamped name, and reportToStandardError writes one flushed line.
 */
#include "common/atomic_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The folder is synced after the rename so the new name itself survives a
// power cut; a folder that cannot be opened or synced changes nothing for
// the file's content, so its failure is not an error.
void syncFolderOf(const QByteArray &path)
{
    // The file's absolute folder: "/d/station.xml" gives "/d".
    const QByteArray folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toLocal8Bit();
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(QString path, FileAccess access) : m_path(std::move(path)), m_access(access) { }

AtomicFile::~AtomicFile()
{
    // Only a successful commit sets m_committed, so an abandoned or failed object never leaves its
    // temporary file behind.
    if (!m_committed)
        discard();
}

bool AtomicFile::fail(const QString &what, int error)
{
    // Only the first reason is kept, giving for example "Cannot write /d/log: writing failed: No
    // space left on device; the file on disk is unchanged".
    if (m_error.isEmpty()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_path, what);
        if (error != 0)
            m_error += QStringLiteral(": ") + systemReason(error);
        m_error += QStringLiteral("; the file on disk is unchanged");
    }
    discard();
    return false;
}

void AtomicFile::discard()
{
    // Setting -1 after closing keeps a second discard from closing the same descriptor number
    // again.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // An empty temporary path means none was created, or commit already renamed it into place.
    if (!m_tempPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_tempPath).constData());
        m_tempPath.clear();
    }
}

bool AtomicFile::open()
{
    // A failed object stays failed; a retry needs a new AtomicFile.
    if (!m_error.isEmpty())
        return false;
    const QByteArray target = QFile::encodeName(m_path);
    struct stat old { };
    const bool oldExists = ::stat(target.constData(), &old) == 0;
    // The process umask further narrows this mode when the file is created.
    const mode_t mode = m_access == FileAccess::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Keeps 24 random bits as six zero-padded hex digits: 0xa3f1 gives "<path>.tmp-00a3f1".
        const QString candidate = m_path
            + QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
        // O_EXCL fails with EEXIST on an existing name, so no existing file is ever opened or
        // truncated.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = candidate;
            break;
        }
        // Any other error, such as a missing folder or no permission, would not change with
        // another name.
        if (errno != EEXIST)
            return fail(QStringLiteral("cannot create a temporary file beside it"), errno);
    }
    // All 100 random names were taken.
    if (m_fd < 0)
        return fail(QStringLiteral("no free temporary file name beside it"), 0);
    // The replacement keeps the permissions the operator gave the old file.
    if (oldExists && m_access == FileAccess::Default)
        ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

bool AtomicFile::write(std::string_view bytes)
{
    // Before open this records "not open"; after a failure it keeps the earlier reason.
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(QStringLiteral("not open"), 0) : false;
    const char *data = bytes.data();
    size_t left = bytes.size();
    // ::write may take fewer bytes than asked; the loop resumes after them, and EINTR retries the
    // same call.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("writing failed"), errno);
        }
        // Zero bytes written counts as a full disk, so the loop cannot spin.
        if (n == 0)
            return fail(QStringLiteral("writing failed"), ENOSPC);
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::commit()
{
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(QStringLiteral("not open"), 0) : false;
    // Some file systems (network ones, tmpfs quotas) report a failed write
    // only when the data is flushed or the file closed.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        return fail(QStringLiteral("flushing to disk failed"), errno);
    // m_fd is cleared before closing so a failing close does not close it again in discard. EINVAL
    // or EROFS from fsync only means the file cannot be synced, so the commit goes on.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(QStringLiteral("closing failed"), errno);
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("renaming the new file over it failed"), errno);
    // Cleared before m_committed is set, so neither discard nor the destructor touches the renamed
    // file.
    m_tempPath.clear();
    m_committed = true;
    syncFolderOf(QFile::encodeName(m_path));
    return true;
}

namespace dataFiles {

QString replaceFile(const QString &path, std::string_view content, FileAccess access)
{
    AtomicFile file(path, access);
    // Each step runs only if the previous one succeeded; leaving the function destroys the object,
    // which removes the temporary file on failure.
    if (file.open() && file.write(content) && file.commit())
        return {};
    return file.errorString();
}

AsideFile moveAside(const QString &path)
{
    const QString stamped = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stamped;
    // The plain stamped name is tried first, then "-2", "-3" and on until an unused name appears.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stamped + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    if (file.rename(aside))
        return {aside, {}};
    return {{}, file.errorString()};
}

void reportToStandardError(const QString &message)
{
    const QByteArray line = message.toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

} // namespace dataFiles
