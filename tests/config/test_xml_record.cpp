/*
 * Exercises the XML record base through a small Point record and a PointList of points. Each
 * record writes itself by adding elements under a root that getAsXml returns. It reads itself back
 * by passing each child's tag and text to a callback in setAsXml. The cases cover exact escaped
 * output, round trips through a file and through assignFrom, tolerant reading, list items on a
 * second read, results for missing or malformed files, and the text conversions.
 */
#include "config/xml_record.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// A small record with one nested record and a list, built the way every
// concrete record of the station is.
class Point : public XmlRecord {
public:
    QString name;
    // 7 is what a read leaves when no Point element is found, as in the TolerantReading case where
    // Point sits two levels down.
    int32_t x = 7;
    bool flag = false;

    pugi::xml_node getAsXml() override
    {
        XmlRecord::getAsXml();
        // The root carries empty text; Name, X and Flag follow under it in that order, which is
        // the order the exact-text test expects.
        pugi::xml_node root = addElement("Point", {});
        addElement("Name", name, root);
        addIntElement("X", x, root);
        addBoolElement("Flag", flag, root);
        return root;
    }
    void setAsXml(pugi::xml_node element) override
    {
        XmlRecord::setAsXml(element);
        // readElements accepts the Point element itself or one just below it, and the callback
        // sees every child: unknown tags fall through, and a repeated tag overwrites, so the last
        // value stays.
        readElements(element, "Point", [this](std::string_view tag, pugi::xml_node, const QString &text) {
            if (tag == "Name")
                name = text;
            else if (tag == "X")
                x = textToInt(text, -1);
            else if (tag == "Flag")
                flag = textToStrictBool(text);
        });
    }
};

class PointList : public TypedXmlRecordList<Point> {
public:
    QString title;
    pugi::xml_node getAsXml() override
    {
        XmlRecord::getAsXml();
        pugi::xml_node root = addElement("Points", {});
        addElement("Title", title, root);
        // The items are written after Title, so they follow the list's own fields in the output.
        importItems(root);
        return root;
    }
    void setAsXml(pugi::xml_node element) override
    {
        // The list base read runs before the callback adds new items.
        XmlRecordList::setAsXml(element);
        readElements(element, "Points", [this](std::string_view tag, pugi::xml_node child, const QString &text) {
            if (tag == "Title") {
                title = text;
            } else if (tag == "Point") {
                auto *point = new Point;
                point->setAsXml(child);
                addItem(point);
            }
        });
    }
};

} // namespace

TEST(XmlRecord, WritesExactTextWithEscapesAndEmptyElements)
{
    PointList list;
    list.title = QStringLiteral("a&b <c> \"q\" &amp; x\r\ny");
    auto *p = new Point;
    p->x = -3;
    list.addItem(p);
    // Traced: & becomes &amp;, < and > become &lt; and &gt;, quotes stay as typed, the typed &amp;
    // becomes &amp;amp;, \r is written as &#xD; while \n stays raw, the empty Name still gets both
    // tags, and false is written False.
    EXPECT_EQ(list.asXml() ? list.asString().toStdString() : std::string(),
        "<Points><Title>a&amp;b &lt;c&gt; \"q\" &amp;amp; x&#xD;\ny</Title>"
        "<Point><Name></Name><X>-3</X><Flag>False</Flag></Point></Points>");
}

TEST(XmlRecord, AwkwardStringsSurviveSaveLoadAndCopy)
{
    const QStringList values = {QStringLiteral("&"), QStringLiteral("<tag>"), QStringLiteral("\"'"),
        QStringLiteral("&amp;"), QStringLiteral("line\r\nbreak\rcr"), QStringLiteral("Zürich – 東京"),
        QStringLiteral(" "), QString()};
    QTemporaryDir dir;
    for (const QString &value : values) {
        PointList list;
        list.title = value;
        // The sub/folder part does not exist in the fresh directory, so saveToFile is expected to
        // create it.
        const QString path = dir.filePath(QStringLiteral("sub/folder/points.xml"));
        list.saveToFile(path);
        const QByteArray bytes = testsupport::readFile(path);
        // The saved file starts at the root with no XML declaration and ends with CRLF after it.
        EXPECT_TRUE(bytes.endsWith("</Points>\r\n"));
        EXPECT_TRUE(bytes.startsWith("<Points>"));

        PointList loaded;
        EXPECT_EQ(loaded.loadFromFile(path), XmlLoadResult::Loaded);
        EXPECT_EQ(loaded.title, value) << value.toStdString();

        PointList copy;
        copy.assignFrom(list);
        EXPECT_EQ(copy.title, value);
    }
}

TEST(XmlRecord, TolerantReading)
{
    struct Case {
        const char *why;
        const char *text;
        QString name;
        int x;
    };
    // In the last case the strict boolean throws at Flag, so Name is never read, yet loadFromFile
    // still reports Loaded and X keeps 9.
    const Case cases[] = {
        {"order, comments and indentation do not matter",
            "<?xml version=\"1.0\"?>\n<Point>\n  <!-- c -->\n  <X>5</X>\n  <Unknown>1</Unknown>\n  "
            "<Name>n</Name>\n</Point>",
            QStringLiteral("n"), 5},
        {"root one level down", "<Wrapper><Point><X>4</X></Point></Wrapper>", QString(), 4},
        {"neither the record nor its child: defaults stay", "<Other><Deep><Point><X>4</X></Point></Deep></Other>",
            QString(), 7},
        {"last occurrence wins", "<Point><X>1</X><X>2</X></Point>", QString(), 2},
        {"unreadable integer gives the fallback", "<Point><X>abc</X></Point>", QString(), -1},
        {"strict boolean error ends the element but keeps what was read",
            "<Point><X>9</X><Flag>yes</Flag><Name>lost</Name></Point>", QString(), 9},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("p.xml"));
        testsupport::writeFile(path, c.text);
        Point point;
        EXPECT_EQ(point.loadFromFile(path), XmlLoadResult::Loaded) << c.why;
        EXPECT_EQ(point.name, c.name) << c.why;
        EXPECT_EQ(point.x, c.x) << c.why;
    }
}

TEST(XmlRecord, ListReadTwiceHoldsSecondReadOnly)
{
    PointList list;
    list.setAsString(QStringLiteral("<Points><Point/><Point/></Points>"));
    // other starts with one item and ends with two after assignFrom, then with one after reading a
    // one-point document: each copy or read replaces the items rather than appending.
    list.setAsXml(list.xmlDocument().document_element());
    ASSERT_EQ(list.itemCount(), 2);
    PointList other;
    other.addItem(new Point);
    other.assignFrom(list);
    EXPECT_EQ(other.itemCount(), 2);
    list.setAsString(QStringLiteral("<Points><Point/></Points>"));
    other.setAsXml(list.xmlDocument().document_element());
    EXPECT_EQ(other.itemCount(), 1);
}

TEST(XmlRecord, MissingAndMalformedFilesLeaveTheRecord)
{
    QTemporaryDir dir;
    Point point;
    point.x = 11;
    // A missing file gives Missing and an unclosed root gives Failed; x still holds 11 afterwards,
    // so the failed parse assigned nothing.
    EXPECT_EQ(point.loadFromFile(dir.filePath(QStringLiteral("none.xml"))), XmlLoadResult::Missing);
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    testsupport::writeFile(bad, "<Point><X>3</X>");
    EXPECT_EQ(point.loadFromFile(bad), XmlLoadResult::Failed);
    EXPECT_EQ(point.x, 11);
}

TEST(XmlRecord, TextConversions)
{
    struct IntCase {
        const char *text;
        bool ok;
        int32_t value;
    };
    // $1F and 0x10 read as hex 31 and 16, and X0a as 10; a trailing space or a fraction fails;
    // 2147483648 is one past INT32_MAX and fails, while -2147483648 fits.
    const IntCase ints[] = {{"12", true, 12}, {"  -5", true, -5}, {"+3", true, 3}, {"$1F", true, 31},
        {"0x10", true, 16}, {"X0a", true, 10}, {"", false, 0}, {"abc", false, 0}, {"12 ", false, 0},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"1.5", false, 0}};
    for (const IntCase &c : ints) {
        int32_t v = 0;
        EXPECT_EQ(XmlRecord::tryTextToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct BoolCase {
        const char *text;
        bool value;
    };
    // The lenient reader takes any nonzero number as true (2, 0.5, -1) and 0 or 0.0 as false; yes
    // gives the fallback false, while the strict reader throws XmlReadError for it and ignores
    // letter case.
    const BoolCase bools[] = {{"-1", true}, {"1", true}, {"0", false}, {"2", true}, {"TRUE", true}, {"false", false},
        {"0.0", false}, {"0.5", true}, {"yes", false}, {"", false}};
    for (const BoolCase &c : bools)
        EXPECT_EQ(XmlRecord::textToBool(QString::fromLatin1(c.text), false), c.value) << c.text;
    EXPECT_THROW(XmlRecord::textToStrictBool(QStringLiteral("yes")), XmlReadError);
    EXPECT_TRUE(XmlRecord::textToStrictBool(QStringLiteral("tRuE")));
}
