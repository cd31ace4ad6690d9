/*
 * Checks the camera catalogue, which is read from XML text either through a file in a temporary
 * folder or through setAsString followed by setAsXml. The tests cover lookup by the joined
 * manufacturer and model key, the fallback values left by unreadable or misnamed elements, and
 * strict reading of the pan-tilt flag. They also copy a model through its XML form and check the
 * written element order, then check rules that every model in the catalogue file kept with the
 * sources must meet. Each test builds its own CameraCatalog, so no state passes between tests.
 */
#include "config/camera_catalog.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Writes the text into a file in a new temporary folder and loads it, expecting Loaded.
// QTemporaryDir removes the folder when this function returns, so every check the caller makes
// must run on what loadFromFile already copied into the list.
void loadCatalogue(CameraCatalog &list, const QByteArray &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.xml"));
    testsupport::writeFile(path, text);
    EXPECT_EQ(list.loadFromFile(path), XmlLoadResult::Loaded);
}

} // namespace

TEST(CameraCatalog, IndexOfModelMatchesTheJoinedKeyExactly)
{
    // Two models share the key "Brand X 100"; the first in file order wins.
    CameraCatalog list;
    // Filling the list takes two steps: the text is set first, then the root element of the
    // document made from it is handed to setAsXml, which builds the three models counted below.
    list.setAsString(QStringLiteral("<cameralist>"
                                    "<camera><manufacturer>Other</manufacturer><model>1</model></camera>"
                                    "<camera><manufacturer>Brand</manufacturer><model>X 100</model></camera>"
                                    "<camera><manufacturer>Brand X</manufacturer><model>100</model></camera>"
                                    "</cameralist>"));
    list.setAsXml(list.xmlDocument().document_element());
    ASSERT_EQ(list.itemCount(), 3);

    // Each case pairs a lookup key with the position indexOfModel must return, where -1 means no
    // match.
    struct Case {
        const char *key;
        int index;
    };
    // The key is the manufacturer and the model joined by one space and compared exactly.
    // Positions 1 and 2 both give "Brand X 100", and only position 1 is found. A lower-case key, a
    // doubled space and a manufacturer alone each give -1, and so does the empty key.
    const Case cases[] = {
        {"Brand X 100", 1},
        {"brand x 100", -1},
        {"Brand X  100", -1},
        {"Other 1", 0},
        {"Other", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.indexOfModel(QString::fromUtf8(c.key)), c.index) << c.key;

    // Position 2 can only be reached by index because its key is hidden by position 1. modelAt
    // gives nullptr for -1 and for an index equal to itemCount.
    EXPECT_EQ(list.modelAt(2)->manufacturer, QStringLiteral("Brand X"));
    EXPECT_EQ(list.modelAt(-1), nullptr);
    EXPECT_EQ(list.modelAt(3), nullptr);
}

TEST(CameraCatalog, FallbacksAndIgnoredElements)
{
    CameraCatalog list;
    // The first camera holds one unreadable or misnamed value of each kind. The second camera has
    // a ConfigPost with only a URL, which shows the ConfigProcess default when that element is
    // absent.
    loadCatalogue(list,
        "<cameralist><camera><manufacturer>M</manufacturer><model>A</model>"
        "<resolutionlist>"
        "<resolution><indexvalue>abc</indexvalue><displayvalue>odd</displayvalue>"
        "<displayheight>480</displayheight><displaywidth>640</displaywidth></resolution>"
        "<resolution><indexvalue>2</indexvalue><displaywitdh>320</displaywitdh></resolution>"
        "</resolutionlist>"
        "<frameratelist><framerate><indexvalue></indexvalue><displayvalue>7</displayvalue><frvalue>x</frvalue>"
        "</framerate></frameratelist>"
        "<compressionlist><compression><indexvalue>$10</indexvalue><displayvalue>Low</displayvalue></compression>"
        "</compressionlist>"
        // Neither configStream nor a readable configProcess: the defaults stay.
        "<ConfigPost><ConfigUrl>cfg</ConfigUrl><ConfigProcess>fast</ConfigProcess></ConfigPost>"
        "</camera>"
        "<camera><manufacturer>M</manufacturer><model>B</model><ConfigPost><ConfigUrl>u</ConfigUrl></ConfigPost>"
        "</camera></cameralist>");
    ASSERT_EQ(list.itemCount(), 2);
    CameraModel &a = *list.modelAt(0);

    ASSERT_EQ(a.resolutionlist().itemCount(), 2);
    const ResolutionChoice &odd = *a.resolutionlist().resolutionAt(0);
    // The text "abc" in indexvalue reads as -1, not 0, so an unreadable index cannot be confused
    // with a real index 0.
    EXPECT_EQ(odd.indexvalue, -1);
    EXPECT_EQ(odd.displayheight, 480);
    // Both the field and the element it is read from are spelled displaywitdh, so the correctly
    // spelled displaywidth value 640 is skipped. The second resolution gets 320 through the
    // matching spelling.
    EXPECT_EQ(odd.displaywitdh, 0) << "displaywidth is not the element name";
    EXPECT_EQ(a.resolutionlist().resolutionAt(1)->displaywitdh, 320);
    // indexOfResolution searches by indexvalue, not by position: -1 finds position 0, 2 finds
    // position 1, and 0 matches nothing, so it gives -1.
    EXPECT_EQ(a.indexOfResolution(-1), 0);
    EXPECT_EQ(a.indexOfResolution(2), 1);
    EXPECT_EQ(a.indexOfResolution(0), -1);
    EXPECT_EQ(a.resolutionlist().resolutionAt(2), nullptr);

    ASSERT_NE(a.frameratelist().frameRateAt(0), nullptr);
    // An empty indexvalue reads as -1 like unreadable text, while the unreadable frvalue "x" falls
    // back to 0.
    EXPECT_EQ(a.frameratelist().frameRateAt(0)->indexvalue, -1);
    EXPECT_EQ(a.frameratelist().frameRateAt(0)->frvalue, 0);
    EXPECT_EQ(a.frameratelist().frameRateAt(1), nullptr);
    // A leading "$" marks a hexadecimal number, so "$10" reads as 16.
    EXPECT_EQ(a.compressionlist().compressionAt(0)->indexvalue, 16);
    EXPECT_EQ(a.compressionlist().compressionAt(-1), nullptr);

    // Only ConfigUrl and ConfigProcess appear in the file. The stream and signature keep the
    // defaults of a new model, and the unreadable "fast" leaves configProcess at 1.
    EXPECT_EQ(a.configPost().configUrl, QStringLiteral("cfg"));
    EXPECT_EQ(a.configPost().configStream, QStringLiteral("/VIDEO.CGI"));
    EXPECT_EQ(a.configPost().configSignature, QStringLiteral("FFD8FFE200"));
    EXPECT_EQ(a.configPost().configProcess, 1);
    // With no ConfigProcess element at all, the value is also 1.
    EXPECT_EQ(list.modelAt(1)->configPost().configProcess, 1);
    // A camera without a PanTilt element leaves the flag false.
    EXPECT_FALSE(a.panTilt().panTiltActive);
}

// PanTiltActive takes "True" in any letter case, or a number where 0 is false and any other number
// is true. Any other text ends the reading of that PanTilt element, so elements after it inside
// PanTilt are not read.
TEST(CameraCatalog, PanTiltActiveIsReadStrictly)
{
    struct Case {
        const char *why;
        const char *inner;
        bool active;
        const char *url;
    };
    // Traces: "yes" gives false and leaves the url at "first", because "late" is never read. "-1"
    // gives true. Empty text counts as unreadable, so the PanTiltUrl "p" after it is skipped.
    const Case cases[] = {
        {"yes is no boolean: the element ends there, later values are skipped",
            "<PanTiltUrl>first</PanTiltUrl><PanTiltActive>yes</PanTiltActive><PanTiltUrl>late</PanTiltUrl>", false,
            "first"},
        {"any letter case of True", "<PanTiltActive>tRUE</PanTiltActive><PanTiltUrl>p</PanTiltUrl>", true, "p"},
        {"numbers are booleans", "<PanTiltActive>-1</PanTiltActive>", true, ""},
        {"zero is false", "<PanTiltActive>0</PanTiltActive><PanTiltUrl>p</PanTiltUrl>", false, "p"},
        {"empty text is no boolean either", "<PanTiltActive></PanTiltActive><PanTiltUrl>p</PanTiltUrl>", false, ""},
    };
    for (const Case &c : cases) {
        // The manufacturer is placed after PanTilt so the test can show that the camera is still
        // read to its end after the pan-tilt error.
        const QByteArray text = QByteArray("<cameralist><camera><model>m</model><PanTilt>") + c.inner
            + "</PanTilt><manufacturer>after</manufacturer></camera></cameralist>";
        CameraCatalog list;
        loadCatalogue(list, text);
        ASSERT_EQ(list.itemCount(), 1) << c.why;
        const CameraModel &model = *list.modelAt(0);
        EXPECT_EQ(model.panTilt().panTiltActive, c.active) << c.why;
        EXPECT_EQ(model.panTilt().panTiltUrl, QString::fromUtf8(c.url)) << c.why;
        // The error ends the panTilt element only, never the model around it.
        EXPECT_EQ(model.manufacturer, QStringLiteral("after")) << c.why;
    }
}

// assignFrom copies a model by way of its XML form. The test checks that characters which need
// escaping survive, that nested settings and lists arrive, and that existing list items are
// replaced.
TEST(CameraCatalog, ModelCopiesThroughItsXmlForm)
{
    CameraModel source;
    // Both texts contain characters XML must escape, and one is already an entity. They must come
    // back unchanged, or copy.key() would differ from source.key().
    source.manufacturer = QStringLiteral("Ä & <Co>");
    source.model = QStringLiteral("\"Q\" &amp;");
    source.configPost().configStream = QStringLiteral("/a?b=1&c=2");
    // configProcess is set to 0 rather than left at its default of 1, so the check on the copy
    // shows a real transfer.
    source.configPost().configProcess = 0;
    source.panTilt().panTiltActive = true;
    auto *r = new ResolutionChoice;
    r->indexvalue = 3;
    r->displayvalue = QStringLiteral("800x600");
    r->displaywitdh = 800;
    source.resolutionlist().addItem(r);
    auto *f = new FrameRateChoice;
    f->displayvalue = QStringLiteral("7");
    source.frameratelist().addItem(f);

    CameraModel copy;
    // This extra item must be gone after assignFrom; itemCount 1 below proves the lists are
    // replaced.
    copy.resolutionlist().addItem(new ResolutionChoice); // replaced, not appended to
    copy.assignFrom(source);
    EXPECT_EQ(copy.key(), source.key());
    EXPECT_EQ(copy.configPost().configStream, source.configPost().configStream);
    EXPECT_EQ(copy.configPost().configProcess, 0);
    EXPECT_TRUE(copy.panTilt().panTiltActive);
    ASSERT_EQ(copy.resolutionlist().itemCount(), 1);
    EXPECT_EQ(copy.resolutionlist().resolutionAt(0)->displaywitdh, 800);
    EXPECT_EQ(copy.frameratelist().frameRateAt(0)->displayvalue, QStringLiteral("7"));

    // The written element order is the catalogue file's.
    source.getAsXml();
    // getAsXml must run before asString so that the text reflects the fields set above.
    const QString text = source.asString();
    QStringList order;
    for (const char *name :
        {"<manufacturer>", "<model>", "<ConfigPost>", "<ConfigUrl>", "<ConfigResolution>", "<ConfigCompressionrate>",
            "<ConfigFrameRate>", "<ConfigSave>", "<ConfigStream>", "<ConfigSignature>", "<ConfigProcess>", "<PanTilt>",
            "<PanTiltUrl>", "<PanTiltActive>", "<resolutionlist>", "<indexvalue>", "<displayvalue>", "<displayheight>",
            "<displaywitdh>", "<compressionlist>", "<frameratelist>", "<frvalue>"}) {
        order << QString::fromLatin1(name);
    }
    // Each tag must first appear after the tag before it. An absent tag gives indexOf -1, which
    // fails against any earlier position, so absence is caught as well. The empty compressionlist
    // must still be written.
    qsizetype last = -1;
    for (const QString &tag : order) {
        const qsizetype at = text.indexOf(tag);
        EXPECT_GT(at, last) << tag.toStdString() << " in " << text.toStdString();
        last = at;
    }
}

TEST(CameraCatalog, ShippedCatalogueIsUsable)
{
    CameraCatalog list;
    // Loads the catalogue file from the source folder, so the test checks the data that ships with
    // the program.
    ASSERT_EQ(list.loadFromFile(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml")),
        XmlLoadResult::Loaded);
    ASSERT_GT(list.itemCount(), 5);

    // Accepts only whole pairs of upper-case hexadecimal digits, at least one pair.
    const QRegularExpression hex(QStringLiteral("^(?:[0-9A-F]{2})+$"));
    QSet<QString> keys;
    QSet<QString> manufacturers;
    for (int i = 0; i < list.itemCount(); ++i) {
        const CameraModel &m = *list.modelAt(i);
        const std::string key = m.key().toStdString();
        EXPECT_FALSE(m.manufacturer.isEmpty()) << key;
        EXPECT_FALSE(m.model.isEmpty()) << key;
        // Keys must be unique, because indexOfModel returns the first match and would never find a
        // later model with the same key.
        EXPECT_FALSE(keys.contains(m.key())) << "duplicate " << key;
        keys.insert(m.key());
        manufacturers.insert(m.manufacturer);
        // The stream path is appended to the address with no separator.
        EXPECT_TRUE(m.configPost().configStream.startsWith(QLatin1Char('/'))) << key;
        EXPECT_TRUE(hex.match(m.configPost().configSignature).hasMatch()) << key;
        EXPECT_TRUE(m.configPost().configSignature.startsWith(QStringLiteral("FFD8"))) << key;
        EXPECT_GT(m.resolutionlist().itemCount(), 0) << key;
        EXPECT_GT(m.frameratelist().itemCount(), 0) << key;
        for (int r = 0; r < m.resolutionlist().itemCount(); ++r) {
            const ResolutionChoice &res = *m.resolutionlist().resolutionAt(r);
            // An indexvalue of -1 is how an unreadable index is held, so every shipped resolution
            // must have a real index.
            EXPECT_GE(res.indexvalue, 0) << key;
            EXPECT_GT(res.displaywitdh, 0) << key;
            EXPECT_GT(res.displayheight, 0) << key;
        }
        // The camera stores the number read from the frame-rate text.
        for (int f = 0; f < m.frameratelist().itemCount(); ++f) {
            bool ok = false;
            // toInt sets ok to false for any text that is not a whole number, for example an empty
            // value.
            m.frameratelist().frameRateAt(f)->displayvalue.toInt(&ok);
            EXPECT_TRUE(ok) << key;
        }
        // The pan-tilt flag must be set exactly when a pan-tilt URL is given.
        EXPECT_EQ(m.panTilt().panTiltActive, !m.panTilt().panTiltUrl.isEmpty()) << key;
    }
    EXPECT_GE(manufacturers.size(), 5);

    // Looked up by its joined key, so the name must match the manufacturer and model text exactly.
    const int sim = list.indexOfModel(QStringLiteral("uOculant Camera Simulator"));
    ASSERT_GE(sim, 0);
    const CameraModel &s = *list.modelAt(sim);
    EXPECT_EQ(s.configPost().configStream, QStringLiteral("/video.mjpg"));
    EXPECT_EQ(s.configPost().configSignature, QStringLiteral("FFD8FFE200"));
    EXPECT_EQ(s.configPost().configUrl, QStringLiteral("config"));
    EXPECT_EQ(s.configPost().configResolution, QStringLiteral("resolution"));
    EXPECT_EQ(s.configPost().configCompressionrate, QStringLiteral("compression"));
    EXPECT_EQ(s.configPost().configFrameRate, QStringLiteral("framerate"));
    EXPECT_EQ(s.configPost().configSave, QStringLiteral("save=1"));
    EXPECT_EQ(s.configPost().configProcess, 1);
    EXPECT_TRUE(s.panTilt().panTiltActive);
    EXPECT_EQ(s.panTilt().panTiltUrl, QStringLiteral("pantilt"));
    ASSERT_EQ(s.resolutionlist().itemCount(), 3);
    const char *sizes[] = {"320x240", "640x480", "1280x720"};
    // Resolutions are indexed 0, 1 and 2 in file order, with sizes that grow.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.resolutionlist().resolutionAt(r)->indexvalue, r);
        EXPECT_EQ(s.resolutionlist().resolutionAt(r)->displayvalue, QString::fromLatin1(sizes[r]));
    }
    QStringList rates;
    for (int f = 0; f < s.frameratelist().itemCount(); ++f)
        rates << s.frameratelist().frameRateAt(f)->displayvalue;
    // Frame rates are compared in file order as one comma-joined string.
    EXPECT_EQ(rates.join(QLatin1Char(',')), QStringLiteral("1,2,5,7,10,15,25,30"));
}
