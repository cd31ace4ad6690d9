#include "common/disk_space.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace diskSpace {

Reading freeBytes(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    // A folder that is gone (its file system unmounted, say) cannot be
    // asked: the parent's file system is not where the recordings go.
    const QFileInfo info(folder);
    if (!info.isDir())
        return {};
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid() || !storage.isReady() || storage.bytesTotal() <= 0)
        return {};
    return {storage.bytesAvailable(), storage.bytesTotal()};
}

Status status(const Reading &reading, int limitGB)
{
    Status s;
    if (reading.totalBytes <= 0)
        return s;
    const double freeGB = double(reading.freeBytes) / kBytesPerGB;
    s.diskLow = double(limitGB) > freeGB;
    s.text = s.diskLow ? QString::asprintf("Disk Space Low %.1fGB", freeGB)
                       : QString::asprintf("HD %.1fGB (%.0f%%)", freeGB,
                           double(reading.freeBytes) * 100.0 / double(reading.totalBytes));
    return s;
}

} // namespace diskSpace
