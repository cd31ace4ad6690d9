#pragma once
// Free space on the file system that holds a folder, and what the title bar
// makes of it against the configured limit.

#include <QString>

#include <cstdint>

namespace diskSpace {

constexpr double kBytesPerGB = 1073741824.0; // 2 to the power 30

struct Reading {
    int64_t freeBytes = 0; // free to this user
    int64_t totalBytes = 0; // 0: the query failed
};

// The file system holding the folder. An empty path, a folder that does not
// exist, or a file system that cannot be queried gives 0 and 0.
Reading freeBytes(const QString &folder);

struct Status {
    QString text; // empty when the query failed
    bool diskLow = false;
};

// "HD %.1fGB (%.0f%%)", or "Disk Space Low %.1fGB" when the free gigabytes
// are below limitGB (equal is not low); empty text and not low without a
// total.
Status status(const Reading &reading, int limitGB);

} // namespace diskSpace
