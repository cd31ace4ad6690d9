/*
 * Checks the TXmlData base through a TPoint record and a TPointList of points. Each record builds
 * its XML by adding elements under a root returned from GetAsXML. It reads back by letting
 * ReadElements call a lambda with each child's name and text. The tests cover exact escaped
 * output, save/load and AssignFrom round trips, lenient reading, item replacement on a second
 * read, load results for missing or broken files, and the integer and boolean text parsers.
 */
#include "config/Network_uXmlData.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

// A small record with one nested record and a list, built the way every
// concrete record of the station is.
class TPoint : public TXmlData {
public:
    QString Name;
    // Default 7 survives any read that finds no Point element; the TolerantReading case with Point
    // two levels deep expects it.
    int32_t X = 7;
    bool Flag = false;

    pugi::xml_node GetAsXML() override
    {
        TXmlData::GetAsXML();
        // Root added with empty text; Name, X and Flag are appended under it in that order,
        // matching the exact-output test.
        pugi::xml_node root = AddElement("Point", {});
        AddElement("Name", Name, root);
        AddIntElement("X", X, root);
        AddBoolElement("Flag", Flag, root);
        return root;
    }
    void SetAsXML(pugi::xml_node element) override
    {
        TXmlData::SetAsXML(element);
        // ReadElements takes the Point element or its direct child, passes every child to the
        // lambda, ignores tags it doesn't match, and lets a later duplicate overwrite an earlier
        // one.
        ReadElements(element, "Point", [this](std::string_view name, pugi::xml_node, const QString &text) {
            if (name == "Name")
                Name = text;
            else if (name == "X")
                X = TextToInt(text, -1);
            else if (name == "Flag")
                Flag = TextToStrictBool(text);
        });
    }
};

class TPointList : public TTypedListXmlData<TPoint> {
public:
    QString Title;
    pugi::xml_node GetAsXML() override
    {
        TXmlData::GetAsXML();
        pugi::xml_node root = AddElement("Points", {});
        AddElement("Title", Title, root);
        // ImportItems writes each point after Title, so list fields precede items in the text.
        ImportItems(root);
        return root;
    }
    void SetAsXML(pugi::xml_node element) override
    {
        // The list base read runs first, then the lambda appends one TPoint per Point child.
        TObjectsListXmlData::SetAsXML(element);
        ReadElements(element, "Points", [this](std::string_view name, pugi::xml_node child, const QString &text) {
            if (name == "Title") {
                Title = text;
            } else if (name == "Point") {
                auto *point = new TPoint;
                point->SetAsXML(child);
                AddItem(point);
            }
        });
    }
};

} // namespace

TEST(XmlData, WritesExactTextWithEscapesAndEmptyElements)
{
    TPointList list;
    list.Title = QStringLiteral("a&b <c> \"q\" &amp; x\r\ny");
    auto *p = new TPoint;
    p->X = -3;
    list.AddItem(p);
    // Traced: & gives &amp;, < and > give &lt; and &gt;, quotes are left alone, the typed &amp;
    // gives &amp;amp;, \r is emitted as &#xD; and \n stays literal; empty Name keeps both tags and
    // false prints as False.
    EXPECT_EQ(list.AsXML() ? list.AsString().toStdString() : std::string(),
              "<Points><Title>a&amp;b &lt;c&gt; \"q\" &amp;amp; x&#xD;\ny</Title>"
              "<Point><Name></Name><X>-3</X><Flag>False</Flag></Point></Points>");
}

TEST(XmlData, AwkwardStringsSurviveSaveLoadAndCopy)
{
    const QStringList values = {QStringLiteral("&"), QStringLiteral("<tag>"), QStringLiteral("\"'"),
                                QStringLiteral("&amp;"), QStringLiteral("line\r\nbreak\rcr"),
                                QStringLiteral("Zürich – 東京"), QStringLiteral(" "), QString()};
    QTemporaryDir dir;
    for (const QString &value : values) {
        TPointList list;
        list.Title = value;
        // The nested folders are absent in the new temporary directory, so SaveToFile is expected
        // to create them.
        const QString path = dir.filePath(QStringLiteral("sub/folder/points.xml"));
        list.SaveToFile(path);
        const QByteArray bytes = testsupport::readFile(path);
        // No XML declaration is written, and the root is followed by CRLF.
        EXPECT_TRUE(bytes.endsWith("</Points>\r\n"));
        EXPECT_TRUE(bytes.startsWith("<Points>"));

        TPointList loaded;
        EXPECT_EQ(loaded.LoadFromFile(path), TXmlLoadResult::Loaded);
        EXPECT_EQ(loaded.Title, value) << value.toStdString();

        TPointList copy;
        copy.AssignFrom(list);
        EXPECT_EQ(copy.Title, value);
    }
}

TEST(XmlData, TolerantReading)
{
    struct Case {
        const char *why;
        const char *text;
        QString name;
        int x;
    };
    // The final case: TextToStrictBool throws on yes, so Name is skipped, LoadFromFile still
    // returns Loaded and X stays 9.
    const Case cases[] = {
        {"order, comments and indentation do not matter",
         "<?xml version=\"1.0\"?>\n<Point>\n  <!-- c -->\n  <X>5</X>\n  <Unknown>1</Unknown>\n  <Name>n</Name>\n</Point>",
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
        TPoint point;
        EXPECT_EQ(point.LoadFromFile(path), TXmlLoadResult::Loaded) << c.why;
        EXPECT_EQ(point.Name, c.name) << c.why;
        EXPECT_EQ(point.X, c.x) << c.why;
    }
}

TEST(XmlData, ListReadTwiceHoldsSecondReadOnly)
{
    TPointList list;
    list.SetAsString(QStringLiteral("<Points><Point/><Point/></Points>"));
    list.SetAsXML(list.XMLDocument().document_element());
    ASSERT_EQ(list.ItemCount(), 2);
    TPointList other;
    other.AddItem(new TPoint);
    // other held one point before AssignFrom and two after; reading a one-point document then
    // leaves one, so copying and reading each replace the items instead of adding to them.
    other.AssignFrom(list);
    EXPECT_EQ(other.ItemCount(), 2);
    list.SetAsString(QStringLiteral("<Points><Point/></Points>"));
    other.SetAsXML(list.XMLDocument().document_element());
    EXPECT_EQ(other.ItemCount(), 1);
}

TEST(XmlData, MissingAndMalformedFilesLeaveTheRecord)
{
    QTemporaryDir dir;
    TPoint point;
    point.X = 11;
    // Missing file gives Missing, an unterminated root gives Failed, and X remains 11, showing a
    // failed parse changes nothing.
    EXPECT_EQ(point.LoadFromFile(dir.filePath(QStringLiteral("none.xml"))), TXmlLoadResult::Missing);
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    testsupport::writeFile(bad, "<Point><X>3</X>");
    EXPECT_EQ(point.LoadFromFile(bad), TXmlLoadResult::Failed);
    EXPECT_EQ(point.X, 11);
}

TEST(XmlData, TextConversions)
{
    struct IntCase {
        const char *text;
        bool ok;
        int32_t value;
    };
    // Prefixes $, 0x and X mark hex: 31, 16 and 10; a trailing space or decimal point fails;
    // 2147483648 exceeds INT32_MAX by one and fails, while INT32_MIN itself parses.
    const IntCase ints[] = {{"12", true, 12},     {"  -5", true, -5},  {"+3", true, 3},
                            {"$1F", true, 31},    {"0x10", true, 16},  {"X0a", true, 10},
                            {"", false, 0},       {"abc", false, 0},   {"12 ", false, 0},
                            {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"1.5", false, 0}};
    for (const IntCase &c : ints) {
        int32_t v = 0;
        EXPECT_EQ(TXmlData::TryTextToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct BoolCase {
        const char *text;
        bool value;
    };
    // TextToBool counts any nonzero number (2, 0.5, -1) as true, 0 and 0.0 as false, and unknown
    // words like yes as the fallback; TextToStrictBool throws EXmlReadError instead and accepts
    // true in any case.
    const BoolCase bools[] = {{"-1", true}, {"1", true}, {"0", false}, {"2", true},     {"TRUE", true},
                              {"false", false}, {"0.0", false}, {"0.5", true}, {"yes", false}, {"", false}};
    for (const BoolCase &c : bools)
        EXPECT_EQ(TXmlData::TextToBool(QString::fromLatin1(c.text), false), c.value) << c.text;
    EXPECT_THROW(TXmlData::TextToStrictBool(QStringLiteral("yes")), EXmlReadError);
    EXPECT_TRUE(TXmlData::TextToStrictBool(QStringLiteral("tRuE")));
}
