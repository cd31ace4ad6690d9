/*
 * Checks the pure string helpers in vs. SafeFileNamePart keeps a camera location from leaving its
 * folder. ChangeFileExt replaces only the last name's extension. IncludePathDelimiter ends a path
 * with exactly one slash.
 */
#include "app/vs_uUtils.h"

#include <gtest/gtest.h>

TEST(Utils, SafeFileNamePartKeepsLocationsInsideTheirFolder)
{
    struct Case {
        const char *location;
        const char *safe;
    };
    // Only slashes and the names "." and ".." are rewritten. For example, "../etc" keeps its dots
    // and becomes ".._etc", while "..." and the empty string pass through unchanged.
    const Case cases[] = {{"Front Door", "Front Door"}, {"../etc", ".._etc"}, {"a/b", "a_b"},
                          {".", "_"},                   {"..", "_"},          {"...", "..."},
                          {"", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(vs::SafeFileNamePart(QString::fromUtf8(c.location)).toStdString(), c.safe) << c.location;
}

TEST(Utils, ChangeFileExtAndDelimiter)
{
    EXPECT_EQ(vs::ChangeFileExt(QStringLiteral("/opt/x/uoculant"), QStringLiteral(".xml")), QStringLiteral("/opt/x/uoculant.xml"));
    EXPECT_EQ(vs::ChangeFileExt(QStringLiteral("/opt/x.d/uoculant.bin"), QStringLiteral(".log")), QStringLiteral("/opt/x.d/uoculant.log"));
    // The dot in the folder name x.d is not taken as an extension, so ".log" is appended to the
    // bare name.
    EXPECT_EQ(vs::ChangeFileExt(QStringLiteral("/opt/x.d/uoculant"), QStringLiteral(".log")), QStringLiteral("/opt/x.d/uoculant.log"));
    EXPECT_EQ(vs::IncludePathDelimiter(QStringLiteral("/v")), QStringLiteral("/v/"));
    // A path that already ends in a slash comes back unchanged.
    EXPECT_EQ(vs::IncludePathDelimiter(QStringLiteral("/v/")), QStringLiteral("/v/"));
}
