/*
 * Tests the camera catalogue: a list of camera models read from XML and looked up by a key that
 * joins manufacturer and model. Each model carries resolution, frame-rate and compression choice
 * lists, a ConfigPost record and a PanTilt record. Catalogues are built either from an inline
 * string, parsed and then read from its own document element, or from a temporary file through
 * loadCatalogue. The cases pin exact-match lookup, null results for out-of-range positions,
 * fallbacks for unreadable or absent values, strict boolean reading, copying through the XML form
 * with its element order, and the content of the shipped catalogue file.
 */
#include "config/vs_uCameraConfigData.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

// Writes the text into a file inside a fresh temporary directory and loads it; the directory is
// removed when the function returns, so the list is checked only after loading has finished.
// EXPECT rather than ASSERT lets the caller's own ItemCount assertion report the failure.
void loadCatalogue(TCDCameraList &list, const QByteArray &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.xml"));
    testsupport::writeFile(path, text);
    EXPECT_EQ(list.LoadFromFile(path), TXmlLoadResult::Loaded);
}

} // namespace

TEST(CameraCatalogue, IndexOfModelMatchesTheJoinedKeyExactly)
{
    // Two models share the key "Brand X 100"; the first in file order wins.
    TCDCameraList list;
    // The text is set first and then read back from its own parsed document element, the same two
    // steps readInto uses in the field-table tests.
    list.SetAsString(QStringLiteral("<cameralist>"
                                    "<camera><manufacturer>Other</manufacturer><model>1</model></camera>"
                                    "<camera><manufacturer>Brand</manufacturer><model>X 100</model></camera>"
                                    "<camera><manufacturer>Brand X</manufacturer><model>100</model></camera>"
                                    "</cameralist>"));
    list.SetAsXML(list.XMLDocument().document_element());
    ASSERT_EQ(list.ItemCount(), 3);

    struct Case {
        const char *key;
        int index;
    };
    // The key is manufacturer and model joined by one space, so "Brand X 100" fits both position 1
    // ("Brand" + "X 100") and position 2 ("Brand X" + "100"); the lookup returns 1, the first in
    // file order. Lowercase text and a doubled space both miss, so matching is exact in case and
    // spacing; "Other" alone misses because the model is part of the key; the empty key finds
    // nothing.
    const Case cases[] = {
        {"Brand X 100", 1}, {"brand x 100", -1}, {"Brand X  100", -1}, {"Other 1", 0}, {"Other", -1}, {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.IndexOfModel(QString::fromUtf8(c.key)), c.index) << c.key;

    // Position 2 still holds the second "Brand X 100" model, which only its manufacturer tells
    // apart; -1 and 3 (equal to ItemCount) give nullptr instead of failing.
    EXPECT_EQ(list.ModelAt(2)->manufacturer, QStringLiteral("Brand X"));
    EXPECT_EQ(list.ModelAt(-1), nullptr);
    EXPECT_EQ(list.ModelAt(3), nullptr);
}

TEST(CameraCatalogue, FallbacksAndIgnoredElements)
{
    TCDCameraList list;
    // Each value below is unreadable, misspelled or absent, so every member shows its fallback:
    // "abc" and an empty indexvalue, "x" for frvalue, a displaywidth element, "$10" for a
    // compression, and a ConfigPost with no ConfigStream. Model B has a ConfigPost with no
    // ConfigProcess at all.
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
        // Neither ConfigStream nor a readable ConfigProcess: the defaults stay.
        "<ConfigPost><ConfigUrl>cfg</ConfigUrl><ConfigProcess>fast</ConfigProcess></ConfigPost>"
        "</camera>"
        "<camera><manufacturer>M</manufacturer><model>B</model><ConfigPost><ConfigUrl>u</ConfigUrl></ConfigPost>"
        "</camera></cameralist>");
    ASSERT_EQ(list.ItemCount(), 2);
    TCDCamera &a = *list.ModelAt(0);

    // Both resolutions are kept even though the first has an unreadable index; "abc" reads as -1
    // rather than 0.
    ASSERT_EQ(a.resolutionlist().ItemCount(), 2);
    const TCDResolution &odd = *a.resolutionlist().ResolutionAt(0);
    EXPECT_EQ(odd.indexvalue, -1);
    EXPECT_EQ(odd.displayheight, 480);
    EXPECT_EQ(odd.displaywitdh, 0) << "displaywidth is not the element name";
    EXPECT_EQ(a.resolutionlist().ResolutionAt(1)->displaywitdh, 320);
    // IndexOfResolution searches by indexvalue, not by position: -1 finds position 0 (the "abc"
    // entry), 2 finds position 1, and 0 matches no entry.
    EXPECT_EQ(a.IndexOfResolution(-1), 0);
    EXPECT_EQ(a.IndexOfResolution(2), 1);
    EXPECT_EQ(a.IndexOfResolution(0), -1);
    EXPECT_EQ(a.resolutionlist().ResolutionAt(2), nullptr);

    ASSERT_NE(a.frameratelist().FrameRateAt(0), nullptr);
    // An empty indexvalue also reads as -1, while an unreadable frvalue reads as 0, so the two
    // number kinds have different fallbacks.
    EXPECT_EQ(a.frameratelist().FrameRateAt(0)->indexvalue, -1);
    EXPECT_EQ(a.frameratelist().FrameRateAt(0)->frvalue, 0);
    EXPECT_EQ(a.frameratelist().FrameRateAt(1), nullptr);
    // "$10" reads as 16, so text with a leading $ is taken as hexadecimal.
    EXPECT_EQ(a.compressionlist().CompressionAt(0)->indexvalue, 16);
    EXPECT_EQ(a.compressionlist().CompressionAt(-1), nullptr);

    // The ConfigUrl that is present is read; the absent ConfigStream keeps "/VIDEO.CGI", the
    // signature keeps "FFD8FFE200", and ConfigProcess is 1 both when its text "fast" is unreadable
    // and, in model B, when the element is missing.
    EXPECT_EQ(a.ConfigPost().ConfigUrl, QStringLiteral("cfg"));
    EXPECT_EQ(a.ConfigPost().ConfigStream, QStringLiteral("/VIDEO.CGI"));
    EXPECT_EQ(a.ConfigPost().ConfigSignature, QStringLiteral("FFD8FFE200"));
    EXPECT_EQ(a.ConfigPost().ConfigProcess, 1);
    EXPECT_EQ(list.ModelAt(1)->ConfigPost().ConfigProcess, 1);
    EXPECT_FALSE(a.PanTilt().PanTiltActive);
}

TEST(CameraCatalogue, PanTiltActiveIsReadStrictly)
{
    // why labels each failure; inner is placed inside the PanTilt element; active and url are the
    // values expected after loading.
    struct Case {
        const char *why;
        const char *inner;
        bool active;
        const char *url;
    };
    // After "yes" the reader stops inside PanTilt, so the PanTiltUrl written before it ("first")
    // is kept and the later one ("late") is never read. "tRUE" counts as true in any letter case,
    // "-1" is a true number, and "0" is false but lets reading go on, so the following "p" is
    // read. Empty text ends the element like "yes", leaving the url empty.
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
        // model comes before PanTilt and manufacturer after it, so a reading error that escaped
        // the PanTilt element would leave manufacturer empty.
        const QByteArray text = QByteArray("<cameralist><camera><model>m</model><PanTilt>") + c.inner +
                                "</PanTilt><manufacturer>after</manufacturer></camera></cameralist>";
        TCDCameraList list;
        loadCatalogue(list, text);
        ASSERT_EQ(list.ItemCount(), 1) << c.why;
        const TCDCamera &model = *list.ModelAt(0);
        EXPECT_EQ(model.PanTilt().PanTiltActive, c.active) << c.why;
        EXPECT_EQ(model.PanTilt().PanTiltUrl, QString::fromUtf8(c.url)) << c.why;
        // The error ends the PanTilt element only, never the model around it.
        EXPECT_EQ(model.manufacturer, QStringLiteral("after")) << c.why;
    }
}

TEST(CameraCatalogue, ModelCopiesThroughItsXmlForm)
{
    // The strings hold a non-ASCII letter, &, <, > and quotes, plus a literal "&amp;", so copying
    // through XML must escape on writing and unescape exactly once on reading.
    TCDCamera source;
    source.manufacturer = QStringLiteral("Ä & <Co>");
    source.model = QStringLiteral("\"Q\" &amp;");
    source.ConfigPost().ConfigStream = QStringLiteral("/a?b=1&c=2");
    source.ConfigPost().ConfigProcess = 0;
    source.PanTilt().PanTiltActive = true;
    // The choice objects are made with new and handed to AddItem; the test never deletes them.
    auto *r = new TCDResolution;
    r->indexvalue = 3;
    r->displayvalue = QStringLiteral("800x600");
    r->displaywitdh = 800;
    source.resolutionlist().AddItem(r);
    auto *f = new TCDFrameRate;
    f->displayvalue = QStringLiteral("7");
    source.frameratelist().AddItem(f);

    TCDCamera copy;
    // The extra resolution in the target shows that AssignFrom replaces the list: the count is 1
    // afterwards, not 2.
    copy.resolutionlist().AddItem(new TCDResolution); // replaced, not appended to
    copy.AssignFrom(source);
    // Key covers manufacturer and model together, so this one check compares both strings with
    // their special characters.
    EXPECT_EQ(copy.Key(), source.Key());
    EXPECT_EQ(copy.ConfigPost().ConfigStream, source.ConfigPost().ConfigStream);
    EXPECT_EQ(copy.ConfigPost().ConfigProcess, 0);
    EXPECT_TRUE(copy.PanTilt().PanTiltActive);
    ASSERT_EQ(copy.resolutionlist().ItemCount(), 1);
    EXPECT_EQ(copy.resolutionlist().ResolutionAt(0)->displaywitdh, 800);
    EXPECT_EQ(copy.frameratelist().FrameRateAt(0)->displayvalue, QStringLiteral("7"));

    // The written element order is the catalogue file's.
    source.GetAsXML();
    const QString text = source.AsString();
    QStringList order;
    // indexOf finds first occurrences, so "<indexvalue>" and "<displayvalue>" are located in the
    // resolution entry, which comes before the compression and frame-rate lists; the empty
    // compression list must still be written for its tag to be found.
    for (const char *name : {"<manufacturer>", "<model>", "<ConfigPost>", "<ConfigUrl>", "<ConfigResolution>",
                             "<ConfigCompressionrate>", "<ConfigFrameRate>", "<ConfigSave>", "<ConfigStream>",
                             "<ConfigSignature>", "<ConfigProcess>", "<PanTilt>", "<PanTiltUrl>", "<PanTiltActive>",
                             "<resolutionlist>", "<indexvalue>", "<displayvalue>", "<displayheight>",
                             "<displaywitdh>", "<compressionlist>", "<frameratelist>", "<frvalue>"}) {
        order << QString::fromLatin1(name);
    }
    // Starting at -1 lets the first tag sit at offset 0; a missing tag gives -1 from indexOf and
    // fails EXPECT_GT.
    qsizetype last = -1;
    for (const QString &tag : order) {
        const qsizetype at = text.indexOf(tag);
        EXPECT_GT(at, last) << tag.toStdString() << " in " << text.toStdString();
        last = at;
    }
}

TEST(CameraCatalogue, ShippedCatalogueIsUsable)
{
    TCDCameraList list;
    // The catalogue shipped in the source tree's data folder must load, and must hold more than
    // five models.
    ASSERT_EQ(list.LoadFromFile(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml")),
              TXmlLoadResult::Loaded);
    ASSERT_GT(list.ItemCount(), 5);

    // The whole signature must be pairs of uppercase hexadecimal digits: an odd length, lowercase
    // or any other character fails.
    const QRegularExpression hex(QStringLiteral("^(?:[0-9A-F]{2})+$"));
    QSet<QString> keys;
    QSet<QString> manufacturers;
    for (int i = 0; i < list.ItemCount(); ++i) {
        const TCDCamera &m = *list.ModelAt(i);
        const std::string key = m.Key().toStdString();
        EXPECT_FALSE(m.manufacturer.isEmpty()) << key;
        EXPECT_FALSE(m.model.isEmpty()) << key;
        // Keys must be unique because IndexOfModel returns the first match, which would make any
        // later model with the same key unreachable.
        EXPECT_FALSE(keys.contains(m.Key())) << "duplicate " << key;
        keys.insert(m.Key());
        manufacturers.insert(m.manufacturer);
        // The stream path is appended to the address with no separator.
        EXPECT_TRUE(m.ConfigPost().ConfigStream.startsWith(QLatin1Char('/'))) << key;
        EXPECT_TRUE(hex.match(m.ConfigPost().ConfigSignature).hasMatch()) << key;
        EXPECT_TRUE(m.ConfigPost().ConfigSignature.startsWith(QStringLiteral("FFD8"))) << key;
        EXPECT_GT(m.resolutionlist().ItemCount(), 0) << key;
        EXPECT_GT(m.frameratelist().ItemCount(), 0) << key;
        for (int r = 0; r < m.resolutionlist().ItemCount(); ++r) {
            const TCDResolution &res = *m.resolutionlist().ResolutionAt(r);
            EXPECT_GE(res.indexvalue, 0) << key;
            EXPECT_GT(res.displaywitdh, 0) << key;
            EXPECT_GT(res.displayheight, 0) << key;
        }
        // The camera stores the number read from the frame-rate text.
        for (int f = 0; f < m.frameratelist().ItemCount(); ++f) {
            bool ok = false;
            m.frameratelist().FrameRateAt(f)->displayvalue.toInt(&ok);
            EXPECT_TRUE(ok) << key;
        }
        // Pan-tilt is marked active exactly when the model has a pan-tilt url, and inactive
        // exactly when it has none.
        EXPECT_EQ(m.PanTilt().PanTiltActive, !m.PanTilt().PanTiltUrl.isEmpty()) << key;
    }
    EXPECT_GE(manufacturers.size(), 5);

    // The simulator model is found by its joined key, and its protocol values and choice lists are
    // pinned one by one.
    const int sim = list.IndexOfModel(QStringLiteral("uOculant Camera Simulator"));
    ASSERT_GE(sim, 0);
    const TCDCamera &s = *list.ModelAt(sim);
    EXPECT_EQ(s.ConfigPost().ConfigStream, QStringLiteral("/video.mjpg"));
    EXPECT_EQ(s.ConfigPost().ConfigSignature, QStringLiteral("FFD8FFE200"));
    EXPECT_EQ(s.ConfigPost().ConfigUrl, QStringLiteral("config"));
    EXPECT_EQ(s.ConfigPost().ConfigResolution, QStringLiteral("resolution"));
    EXPECT_EQ(s.ConfigPost().ConfigCompressionrate, QStringLiteral("compression"));
    EXPECT_EQ(s.ConfigPost().ConfigFrameRate, QStringLiteral("framerate"));
    EXPECT_EQ(s.ConfigPost().ConfigSave, QStringLiteral("save=1"));
    EXPECT_EQ(s.ConfigPost().ConfigProcess, 1);
    EXPECT_TRUE(s.PanTilt().PanTiltActive);
    EXPECT_EQ(s.PanTilt().PanTiltUrl, QStringLiteral("pantilt"));
    ASSERT_EQ(s.resolutionlist().ItemCount(), 3);
    const char *sizes[] = {"320x240", "640x480", "1280x720"};
    for (int r = 0; r < 3; ++r) {
        // Resolution indexes run 0, 1, 2 in file order, matching the three sizes.
        EXPECT_EQ(s.resolutionlist().ResolutionAt(r)->indexvalue, r);
        EXPECT_EQ(s.resolutionlist().ResolutionAt(r)->displayvalue, QString::fromLatin1(sizes[r]));
    }
    QStringList rates;
    for (int f = 0; f < s.frameratelist().ItemCount(); ++f)
        rates << s.frameratelist().FrameRateAt(f)->displayvalue;
    // The rates are joined in file order, so both the values and their order are checked.
    EXPECT_EQ(rates.join(QLatin1Char(',')), QStringLiteral("1,2,5,7,10,15,25,30"));
}
