// Window layouts: the file text, tolerant reading, names compared without
// regard to case, and a file that cannot be read or written.

#include "config/window_layouts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_support.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each instance owns its own temporary folder, so one test can hold several independent layout
// files. keptAside lists the files renamed with the unreadable- suffix.
struct LayoutFiles {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QString::fromLatin1(WindowLayoutList::kFileName)); }
    QStringList keptAside() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("WindowLayouts.xml.unreadable-*")}, QDir::Files);
    }
};

// Collects layout names in list order, so tests can compare both order and content in one check.
QStringList names(const WindowLayoutList &list)
{
    QStringList result;
    for (int i = 0; i < list.itemCount(); ++i)
        result << list.layouts(i)->layoutName;
    return result;
}

} // namespace

TEST(WindowLayouts, FileTextAndReadBack)
{
    LayoutFiles files;
    {
        WindowLayoutList list(files.path());
        // The name's surrounding blanks are trimmed when it is added, and &, < and > are escaped
        // when written.
        WindowLayout *closed = list.addLayout(QStringLiteral("  Night & <day>  "));
        closed->addPosition(2, QRect(16, 24, 320, 240));
        WindowLayout *open = list.addLayout(QStringLiteral("Events"));
        open->eventsWindow().visible = true;
        open->eventsWindow().setRect(QRect(-5, 40, 500, 300));
        open->addPosition(1, QRect(0, 0, 120, 100));
        open->addPosition(3, QRect(8, 8, 200, 150));
        ASSERT_TRUE(list.saveLayouts()) << list.lastSaveError().toStdString();
    }
    // Each layout writes its name, then the events window with ID -1, then its window positions in
    // the order added, with Height written before Width. A layout whose events window was never
    // set writes zeros and False.
    EXPECT_EQ(readFile(files.path()),
        QByteArray("<WindowLayouts><WindowLayout><LayoutName>Night &amp; &lt;day&gt;</LayoutName>"
                   "<EventWindowPosition><ID>-1</ID><Left>0</Left><Top>0</Top><Height>0</Height><Width>0</Width>"
                   "<Visible>False</Visible></EventWindowPosition>"
                   "<WindowPosition><ID>2</ID><Left>16</Left><Top>24</Top><Height>240</Height><Width>320</Width>"
                   "<Visible>False</Visible></WindowPosition></WindowLayout>"
                   "<WindowLayout><LayoutName>Events</LayoutName>"
                   "<EventWindowPosition><ID>-1</ID><Left>-5</Left><Top>40</Top><Height>300</Height>"
                   "<Width>500</Width><Visible>True</Visible></EventWindowPosition>"
                   "<WindowPosition><ID>1</ID><Left>0</Left><Top>0</Top><Height>100</Height><Width>120</Width>"
                   "<Visible>False</Visible></WindowPosition>"
                   "<WindowPosition><ID>3</ID><Left>8</Left><Top>8</Top><Height>150</Height><Width>200</Width>"
                   "<Visible>False</Visible></WindowPosition></WindowLayout></WindowLayouts>\r\n"));

    WindowLayoutList list(files.path());
    // An empty report means the file loaded without anything to tell.
    EXPECT_TRUE(list.loadLayouts().isEmpty());
    ASSERT_EQ(names(list), (QStringList{QStringLiteral("Night & <day>"), QStringLiteral("Events")}));
    const WindowLayout *open = list.layouts(1);
    EXPECT_TRUE(open->eventsWindow().visible);
    EXPECT_EQ(open->eventsWindow().rect(), QRect(-5, 40, 500, 300));
    EXPECT_EQ(open->eventsWindow().id, -1);
    ASSERT_NE(open->findPosition(3), nullptr);
    EXPECT_EQ(open->findPosition(3)->rect(), QRect(8, 8, 200, 150));
    EXPECT_EQ(open->findPosition(2), nullptr);
    // Indexes outside the list, on either side, return nullptr.
    EXPECT_EQ(list.layouts(2), nullptr);
    EXPECT_EQ(list.layouts(-1), nullptr);
}

TEST(WindowLayouts, ReadingIsTolerant)
{
    LayoutFiles files;
    // Indented, reordered, unknown elements, numbers that are not numbers,
    // a position without Visible, a second position with the same ID.
    writeFile(files.path(),
        "<!-- kept by hand -->\n<WindowLayouts>\n"
        "  <WindowLayout><Extra>x</Extra>\n"
        "    <WindowPosition><Top>7</Top><ID>4</ID><Left>abc</Left><Width></Width><Height>$10</Height>"
        "</WindowPosition>\n"
        "    <WindowPosition><ID>4</ID><Left>99</Left></WindowPosition>\n"
        "    <EventWindowPosition><Visible>yes</Visible><Left>3</Left></EventWindowPosition>\n"
        "    <LayoutName>Hand</LayoutName>\n"
        "  </WindowLayout>\n</WindowLayouts>\n");
    WindowLayoutList list(files.path());
    EXPECT_TRUE(list.loadLayouts().isEmpty());
    ASSERT_EQ(names(list), QStringList{QStringLiteral("Hand")});
    const WindowLayout *layout = list.layouts(0);
    ASSERT_EQ(layout->itemCount(), 2);
    const WindowPosition *first = layout->findPosition(4);
    // Both positions with ID 4 are kept, and findPosition returns the earlier one.
    EXPECT_EQ(first, layout->positionAt(0)) << "the first position with the ID";
    // $10 reads as hexadecimal 16, so Height is 16, while abc and the empty Width read as -1 and
    // Top keeps 7.
    EXPECT_EQ(first->rect(), QRect(-1, 7, -1, 16)) << "unreadable numbers read as -1, missing ones keep 0";
    EXPECT_FALSE(layout->eventsWindow().visible) << "yes is no boolean";
    EXPECT_EQ(layout->eventsWindow().left, 3);
    EXPECT_EQ(layout->eventsWindow().id, -1);
}

TEST(WindowLayouts, NamesAreComparedWithoutRegardToCase)
{
    WindowLayoutList list(QStringLiteral("unused"));
    list.addLayout(QStringLiteral("Day"));
    list.addLayout(QStringLiteral("Night"));
    list.addLayout(QStringLiteral("Lobby"));

    // Saving under an existing name in another case replaces it at the end.
    WindowLayout *replaced = list.addLayout(QStringLiteral(" DAY "));
    // Adding " DAY " removes Day, trims the new name and appends it after the others.
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(names(list), (QStringList{QStringLiteral("Night"), QStringLiteral("Lobby"), QStringLiteral("DAY")}));
    EXPECT_EQ(list.findLayout(QStringLiteral("day")), replaced);
    // Names that are blank after trimming are refused with nullptr, and the count stays 3.
    for (const char *blank : {"", "   ", "\t"})
        EXPECT_EQ(list.addLayout(QString::fromLatin1(blank)), nullptr) << '"' << blank << '"';
    EXPECT_EQ(list.itemCount(), 3);

    struct Rename {
        const char *layout;
        const char *newName;
        bool renamed;
        QStringList after;
    };
    // The cases run in order on one list, each starting from the names the previous one left.
    const Rename cases[] = {
        // Another layout's name in other capitals removes that layout.
        {"Night", "lobby", true, {QStringLiteral("lobby"), QStringLiteral("DAY")}},
        // Its own name in other capitals changes only the capitals.
        {"lobby", " LOBBY ", true, {QStringLiteral("LOBBY"), QStringLiteral("DAY")}},
        // A blank name leaves the layout as it was.
        {"DAY", "  ", false, {QStringLiteral("LOBBY"), QStringLiteral("DAY")}},
        {"DAY", "Day 2", true, {QStringLiteral("LOBBY"), QStringLiteral("Day 2")}},
    };
    for (const Rename &c : cases) {
        WindowLayout *layout = list.findLayout(QString::fromLatin1(c.layout));
        ASSERT_NE(layout, nullptr) << c.layout;
        EXPECT_EQ(list.renameLayout(layout, QString::fromLatin1(c.newName)), c.renamed) << c.newName;
        EXPECT_EQ(names(list), c.after) << c.newName;
    }
}

TEST(WindowLayouts, MissingUnreadableAndUnwritableFiles)
{
    LayoutFiles files;
    WindowLayoutList missing(files.path());
    EXPECT_TRUE(missing.loadLayouts().isEmpty());
    EXPECT_EQ(missing.itemCount(), 0);

    // A malformed file, and a well-formed one that is someone else's, are
    // kept aside and told; the next save starts a new file.
    for (const QByteArray &text : {QByteArray("<WindowLayouts><WindowLayout><LayoutName>Cut"),
             QByteArray("<CameraConfigList></CameraConfigList>")}) {
        // Each case gets its own folder, so exactly one kept-aside file is expected per case.
        LayoutFiles bad;
        writeFile(bad.path(), text);
        WindowLayoutList list(bad.path());
        const QString report = list.loadLayouts();
        EXPECT_TRUE(report.contains(QStringLiteral("could not be read"))) << report.toStdString();
        EXPECT_EQ(list.itemCount(), 0);
        ASSERT_EQ(bad.keptAside().size(), 1) << text.constData();
        EXPECT_EQ(readFile(bad.dir.filePath(bad.keptAside().first())), text);
        // A save after a kept-aside load starts a new file holding only the current layouts.
        list.addLayout(QStringLiteral("New"));
        EXPECT_TRUE(list.saveLayouts());
        EXPECT_TRUE(readFile(bad.path()).startsWith("<WindowLayouts><WindowLayout><LayoutName>New<"));
    }

    // A folder that cannot be made: the list keeps its change, the failure is told.
    writeFile(files.dir.filePath(QStringLiteral("plain")), "a file, not a folder");
    // The parent path is a plain file, so the folder for the layouts file cannot be made.
    WindowLayoutList list(files.dir.filePath(QStringLiteral("plain/WindowLayouts.xml")));
    QStringList reports;
    // Every report goes to this hook, so the test can count them.
    list.onReport = [&](const QString &text) { reports << text; };
    list.addLayout(QStringLiteral("Kept"));
    EXPECT_FALSE(list.saveLayouts());
    EXPECT_EQ(list.itemCount(), 1);
    ASSERT_EQ(reports.size(), 1);
    // The single report is the same text that lastSaveError returns, and it names the path that
    // failed.
    EXPECT_EQ(reports.first(), list.lastSaveError());
    EXPECT_TRUE(reports.first().contains(QStringLiteral("plain"))) << reports.first().toStdString();
}
