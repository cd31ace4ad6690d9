#include "common/file_names.h"
#include "common/paths.h"

#include <gtest/gtest.h>

TEST(FileNames, SafeFileNamePartKeepsLocationsInsideTheirFolder)
{
    struct Case {
        const char *location;
        const char *safe;
    };
    const Case cases[] = {{"Front Door", "Front Door"}, {"../etc", ".._etc"}, {"a/b", "a_b"}, {".", "_"}, {"..", "_"},
        {"...", "..."}, {"", ""},
        // Control characters would end up in file names (and end a log line).
        {"Gate\r\nYard", "Gate__Yard"}, {"tab\there", "tab_here"}, {"del\x7f", "del_"}};
    for (const Case &c : cases)
        EXPECT_EQ(fileNames::safePart(QString::fromUtf8(c.location)).toStdString(), c.safe) << c.location;
}

TEST(FileNames, ChangeFileExtAndDelimiter)
{
    EXPECT_EQ(paths::changeExtension(QStringLiteral("/opt/x/uoculant"), QStringLiteral(".xml")),
        QStringLiteral("/opt/x/uoculant.xml"));
    EXPECT_EQ(paths::changeExtension(QStringLiteral("/opt/x.d/uoculant.bin"), QStringLiteral(".log")),
        QStringLiteral("/opt/x.d/uoculant.log"));
    EXPECT_EQ(paths::changeExtension(QStringLiteral("/opt/x.d/uoculant"), QStringLiteral(".log")),
        QStringLiteral("/opt/x.d/uoculant.log"));
    EXPECT_EQ(paths::withTrailingSlash(QStringLiteral("/v")), QStringLiteral("/v/"));
    EXPECT_EQ(paths::withTrailingSlash(QStringLiteral("/v/")), QStringLiteral("/v/"));
}

// A location of any length gives a name every file system takes; the cut
// never splits a character.
TEST(FileNames, SafeFileNamePartIsBoundedInBytes)
{
    struct Case {
        QString location;
        QString safe;
    };
    const QString e = QString::fromUtf8("\xc3\xa9"); // 2 bytes
    const QString face = QString::fromUtf8("\xf0\x9f\x98\x80"); // 4 bytes, a surrogate pair
    const Case cases[] = {
        {QString(300000, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
        {QString(100, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
        {e.repeated(60), e.repeated(50)},
        {QStringLiteral("x") + e.repeated(60), QStringLiteral("x") + e.repeated(49)},
        {face.repeated(30), face.repeated(25)},
        {QStringLiteral("xyz") + face.repeated(30), QStringLiteral("xyz") + face.repeated(24)},
    };
    for (const Case &c : cases) {
        const QString safe = fileNames::safePart(c.location);
        EXPECT_EQ(safe, c.safe) << c.location.left(20).toStdString();
        EXPECT_LE(safe.toUtf8().size(), fileNames::kMaxPartBytes);
    }
}
