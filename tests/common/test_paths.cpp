/*
 * Tests how camera locations become file name parts, how paths take an extension or a trailing
 * slash, and where the station puts its files. safePart must neutralise separators, dot names and
 * control characters, and cap the UTF-8 length at kMaxPartBytes without splitting a character.
 * chooseStationFiles runs against a throwaway program tree built by ProgramTree. Each case sets
 * whether a catalogue lies beside the program or in the installed share folder, whether the
 * program's folder is writable, and whether a folder is named. The configuration and log always
 * follow the chosen folder.
 */
#include "common/file_names.h"
#include "common/paths.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(FileNames, SafeFileNamePartKeepsLocationsInsideTheirFolder)
{
    struct Case {
        const char *location;
        const char *safe;
    };
    // Separators and control characters become "_". "." and ".." each become a single "_", so a
    // location can never name the folder or its parent. "..." and the empty name pass through
    // unchanged.
    const Case cases[] = {{"Front Door", "Front Door"}, {"../etc", ".._etc"}, {"a/b", "a_b"}, {".", "_"}, {"..", "_"},
        {"...", "..."}, {"", ""},
        // Control characters would end up in file names (and end a log line).
        {"Gate\r\nYard", "Gate__Yard"}, {"tab\there", "tab_here"}, {"del\x7f", "del_"}};
    for (const Case &c : cases)
        EXPECT_EQ(fileNames::safePart(QString::fromUtf8(c.location)).toStdString(), c.safe) << c.location;
}

TEST(FileNames, ChangeFileExtAndDelimiter)
{
    // An extension is added when the last part has none and replaces the last one otherwise; the
    // dot in a folder such as x.d is never taken for one.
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
    // The cap works out at 100 bytes here. Fifty two-byte é fill it exactly, but after "x" only 49
    // fit, since a 50th would make 101. Likewise 25 four-byte faces fit, but only 24 after "xyz"
    // (3 + 96 = 99). A face is one character made of two UTF-16 units and must never be cut
    // between them.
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

namespace {

// A program tree in a temporary folder: "<root>/bin/uoculant", optionally a
// catalogue beside it and one in the installed share folder.
struct ProgramTree {
    ProgramTree(bool catalogueBeside, bool catalogueInstalled, bool readOnly)
    {
        // The canonical form lets the expected folders compare equal to what chooseStationFiles
        // reports even when the temporary folder lies behind a link; bin ends in "/" so file names
        // are appended directly.
        bin = QDir(root.path()).canonicalPath() + QStringLiteral("/bin/");
        // share is derived from bin by the function under test, so the tree matches wherever
        // installed data is looked for.
        share = paths::installedDataFolder(bin);
        QDir().mkpath(bin);
        QDir().mkpath(share);
        testsupport::writeFile(program(), "#!/bin/sh\n");
        if (catalogueBeside)
            testsupport::writeFile(bin + QLatin1String(kCatalogue), "<cameralist/>");
        if (catalogueInstalled)
            testsupport::writeFile(share + QLatin1String(kCatalogue), "<cameralist/>");
        // Without the owner's write bit the program's folder cannot take the configuration or log.
        if (readOnly)
            QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    }
    // Write permission is given back so QTemporaryDir can delete the tree.
    ~ProgramTree() { QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    ProgramTree(const ProgramTree &) = delete;
    ProgramTree &operator=(const ProgramTree &) = delete;

    QString program() const { return bin + QStringLiteral("uoculant"); }

    static constexpr const char *kCatalogue = "kq_cameraconfigdata.xml";
    QTemporaryDir root;
    QString bin;
    QString share;
};

} // namespace

TEST(StationFiles, FolderFollowsHowTheProgramWasPlaced)
{
    QTemporaryDir home;
    // The data home and the application name together pin the per-user folder to a temporary one,
    // checked before any case runs.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("uOculant"));
    QString userData = home.path() + QStringLiteral("/uOculant/");
    ASSERT_EQ(paths::userDataFolder(), userData);

    enum Place { Bin, Share, UserData, Named };
    struct Case {
        const char *name;
        bool catalogueBeside;
        bool catalogueInstalled;
        bool readOnly;
        bool named;
        Place folder;
        Place data;
    };
    // folder holds the configuration and log, data is where the catalogue is read. E.g.
    // "installed, writable" has a catalogue only in share, so data is Share, while logs go to the
    // user folder although bin is writable.
    const Case cases[] = {
        {"copied, writable", true, false, false, false, Bin, Bin},
        {"copied without catalogue, writable", false, false, false, false, Bin, Bin},
        {"copied, read-only folder", true, false, true, false, UserData, Bin},
        // An install tree the user can write (~/.local) is no place for logs.
        {"installed, writable", false, true, false, false, UserData, Share},
        {"installed, read-only", false, true, true, false, UserData, Share},
        {"copied into an install tree with its catalogue", true, true, false, false, Bin, Bin},
        {"installed, folder named", false, true, true, true, Named, Share},
        {"copied, folder named", true, false, false, true, Named, Bin},
    };
    for (const Case &c : cases) {
        ProgramTree tree(c.catalogueBeside, c.catalogueInstalled, c.readOnly);
        QTemporaryDir named;
        QString namedFolder = QDir(named.path()).canonicalPath() + QLatin1Char('/');
        const auto where = [&](Place place) {
            switch (place) {
            case Bin: return tree.bin;
            case Share: return tree.share;
            case UserData: return userData;
            case Named: return namedFolder;
            }
            return QString();
        };
        const paths::StationFiles files = paths::chooseStationFiles(
            tree.program(), c.named ? namedFolder : QString(), QString::fromLatin1(ProgramTree::kCatalogue));
        EXPECT_EQ(files.folder, where(c.folder)) << c.name;
        EXPECT_EQ(files.dataFolder, where(c.data)) << c.name;
        EXPECT_EQ(files.configuration(), where(c.folder) + QStringLiteral("uoculant.xml")) << c.name;
        EXPECT_EQ(files.log(), where(c.folder) + QStringLiteral("uoculant.log")) << c.name;
        // Every choice must carry a reason for the log.
        EXPECT_FALSE(files.reason.isEmpty()) << c.name;
    }
}

TEST(StationFiles, NamedFolderIsTakenRelativeToTheCurrentFolder)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    // The named folder is relative, so the current folder is switched to dir for the call and put
    // back at once, before the checks.
    QDir::setCurrent(dir.path());
    const paths::StationFiles files = paths::chooseStationFiles(
        dir.filePath(QStringLiteral("uoculant")), QStringLiteral("station2"), QStringLiteral("catalogue.xml"));
    QDir::setCurrent(saved);
    EXPECT_EQ(files.folder, QDir(dir.path()).absolutePath() + QStringLiteral("/station2/"));
}
