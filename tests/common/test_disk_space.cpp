// Free space of the video folder's file system and the title bar's text.

#include "common/disk_space.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A binary gigabyte of 2^30 bytes; the cases are built from it so the printed gigabytes come out
// as round decimals, e.g. kGB * 9 / 2 prints as 4.5GB.
constexpr int64_t kGB = 1073741824;

TEST(DiskSpace, TextAndLowFlagAgainstTheLimit)
{
    // Each case gives a reading and a limit in whole gigabytes. Free space below the limit gives
    // the low text and sets the flag; otherwise the text shows free gigabytes and the percent of
    // the total that is free, e.g. 300 of 400 gives 75%. The comparison is made in bytes, not on
    // the rounded text.
    struct Case {
        int64_t freeBytes, totalBytes;
        int limitGB;
        const char *text;
        bool low;
        const char *why;
    } cases[] = {
        {kGB * 9 / 2, 100 * kGB, 5, "Disk Space Low 4.5GB", true, "below the limit"},
        {5 * kGB, 100 * kGB, 5, "HD 5.0GB (5%)", false, "exactly at the limit is not low"},
        {5 * kGB - 1, 100 * kGB, 5, "Disk Space Low 5.0GB", true, "a byte below is low, though it prints as 5.0"},
        {0, 100 * kGB, 0, "HD 0.0GB (0%)", false, "a limit of 0 never sets the flag"},
        {kGB / 2, 2 * kGB, 1, "Disk Space Low 0.5GB", true, "fractional gigabytes compare"},
        {300 * kGB, 400 * kGB, 5, "HD 300.0GB (75%)", false, "the percentage of the total"},
        {0, 0, 5, "", false, "a failed query leaves the label empty and the flag clear"},
    };
    for (const Case &c : cases) {
        const diskSpace::Status s = diskSpace::status({c.freeBytes, c.totalBytes}, c.limitGB);
        EXPECT_EQ(s.text, QString::fromLatin1(c.text)) << c.why;
        EXPECT_EQ(s.diskLow, c.low) << c.why;
    }
}

TEST(DiskSpace, ReadsTheFolderFileSystemAndNothingForAMissingOne)
{
    QTemporaryDir dir;
    const diskSpace::Reading here = diskSpace::freeBytes(dir.path() + QStringLiteral("/"));
    EXPECT_GT(here.totalBytes, 0);
    EXPECT_GE(here.freeBytes, 0);
    EXPECT_LE(here.freeBytes, here.totalBytes);

    // Empty, blank, missing and unopenable folders must all give a zeroed reading, which status
    // turns into an empty label with the flag clear.
    for (const QString &folder :
        {QString(), QStringLiteral("  "), dir.filePath(QStringLiteral("gone/")), QStringLiteral("/proc/self/fd/-1/")}) {
        const diskSpace::Reading r = diskSpace::freeBytes(folder);
        EXPECT_EQ(r.totalBytes, 0) << folder.toStdString();
        EXPECT_EQ(r.freeBytes, 0) << folder.toStdString();
    }
}

} // namespace
