// Each record's elements are listed once; these pin what that list must keep
// meaning: which member each element carries, in which text form, and what
// unreadable text reads as.

#include "config/camera_catalog.h"
#include "config/station_config.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace {

// getAsXml builds the record's XML and asString returns it as text; this one helper serves both
// for writing and for comparing.
template <typename Record> QString written(Record &record)
{
    record.getAsXml();
    return record.asString();
}

// Parses the text and then reads the record from its own parsed document element.
template <typename Record> void readInto(Record &record, const QString &text)
{
    record.setAsString(text);
    record.setAsXml(record.xmlDocument().document_element());
}

// The exact text that fillProtocol's values write; the camera test places it after PanTiltY, the
// catalogue test after model. ConfigProcess is written as a number and PanTiltActive as "True".
const char kConfigPostText[] =
    "<ConfigPost><ConfigUrl>cfg</ConfigUrl><ConfigResolution>res</ConfigResolution>"
    "<ConfigCompressionrate>comp</ConfigCompressionrate><ConfigFrameRate>fps</ConfigFrameRate>"
    "<ConfigSave>save=1</ConfigSave><ConfigStream>/s.mjpg</ConfigStream>"
    "<ConfigSignature>FFD8FFE0</ConfigSignature><ConfigProcess>0</ConfigProcess></ConfigPost>"
    "<PanTilt><PanTiltUrl>pt</PanTiltUrl><PanTiltActive>True</PanTiltActive></PanTilt>";

// Every value is distinct, so a member written under the wrong element would change the text
// compared against kConfigPostText.
void fillProtocol(ModelProtocol &post, PanTiltSettings &panTilt)
{
    post.configUrl = QStringLiteral("cfg");
    post.configResolution = QStringLiteral("res");
    post.configCompressionrate = QStringLiteral("comp");
    post.configFrameRate = QStringLiteral("fps");
    post.configSave = QStringLiteral("save=1");
    post.configStream = QStringLiteral("/s.mjpg");
    post.configSignature = QStringLiteral("FFD8FFE0");
    post.configProcess = 0;
    panTilt.panTiltUrl = QStringLiteral("pt");
    panTilt.panTiltActive = true;
}

// A boolean member, its element and the text it writes for true; false is
// "False" or "0" accordingly.
template <typename Record> struct BoolCase {
    const char *element;
    // The member pointer lets one helper set and read a boolean on any record type.
    bool Record::*member;
    // Either "True" or "-1"; elementText derives the false text from it.
    const char *trueText;
};

// Each boolean set alone shows in its own element only and reads back into
// its own member only; unreadable text makes every one false.
template <typename Record, size_t N>
void expectEachBooleanInItsOwnElement(const char *recordElement, const BoolCase<Record> (&cases)[N])
{
    // A trueText of "True" writes false as "False"; any other trueText writes false as "0". For
    // example UseProxy, with "-1", writes false as "<UseProxy>0</UseProxy>".
    const auto elementText = [](const BoolCase<Record> &c, bool value) {
        const QString text = value ? QString::fromLatin1(c.trueText)
                                   : QString::fromLatin1(QByteArray(c.trueText) == "True" ? "False" : "0");
        return QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(c.element), text);
    };
    // Each pass clears every boolean and sets only one, so two members sharing an element, or
    // swapped elements, would show up in the text or on reading back.
    for (const BoolCase<Record> &set : cases) {
        SCOPED_TRACE(set.element);
        Record record;
        for (const BoolCase<Record> &c : cases)
            record.*c.member = false;
        record.*set.member = true;
        const QString text = written(record);
        for (const BoolCase<Record> &c : cases)
            EXPECT_TRUE(text.contains(elementText(c, &c == &set))) << c.element << " in " << text.toStdString();

        Record back;
        for (const BoolCase<Record> &c : cases)
            back.*c.member = false;
        readInto(back, text);
        for (const BoolCase<Record> &c : cases)
            EXPECT_EQ(back.*c.member, &c == &set) << c.element;
    }

    // Every member starts true before "yes" is read, so a false result proves the reader overwrote
    // the value rather than keeping it.
    Record record;
    QString unreadable;
    for (const BoolCase<Record> &c : cases) {
        record.*c.member = true;
        unreadable += QStringLiteral("<%1>yes</%1>").arg(QString::fromLatin1(c.element));
    }
    readInto(record, QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(recordElement), unreadable));
    for (const BoolCase<Record> &c : cases)
        EXPECT_FALSE(record.*c.member) << c.element << ": unreadable text reads as false, the old value is not kept";
}

// A number, how to see it in the record, and what unreadable text reads as.
template <typename Record> struct NumberCase {
    const char *element;
    // value is a function rather than a member pointer, so getters such as motionSensitivity() and
    // enum casts fit the same table.
    std::function<int32_t(const Record &)> value;
    int32_t fallback;
};

// Every number first reads as 3, then unreadable text replaces each by its
// fallback: no field keeps what it held.
template <typename Record, size_t N>
void expectUnreadableNumbersFallBack(const char *recordElement, const NumberCase<Record> (&cases)[N])
{
    QString threes;
    QString unreadable;
    for (const NumberCase<Record> &c : cases) {
        threes += QStringLiteral("<%1>3</%1>").arg(QString::fromLatin1(c.element));
        unreadable += QStringLiteral("<%1>three</%1>").arg(QString::fromLatin1(c.element));
    }
    // arg fills both %1 placeholders with the record element and leaves %2, so wrap.arg later
    // inserts the field text; with "CameraConfig" wrap becomes "<CameraConfig>%2</CameraConfig>".
    const QString wrap = QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(recordElement));
    Record record;
    // ASSERT stops at the first field that does not read 3; since 3 differs from every fallback
    // used (0, 1, 250, 260, 340), a field that kept its old value after the unreadable read would
    // fail.
    readInto(record, wrap.arg(threes));
    for (const NumberCase<Record> &c : cases)
        ASSERT_EQ(c.value(record), 3) << c.element;
    readInto(record, wrap.arg(unreadable));
    for (const NumberCase<Record> &c : cases)
        EXPECT_EQ(c.value(record), c.fallback) << c.element;
}

} // namespace

TEST(FieldTables, EveryCameraMemberTravelsInItsOwnElement)
{
    // Every member gets a distinct value; members not set here (CameraStateOn, the overlays,
    // ImgStretch, UseProxy) write their defaults in the expected text.
    CameraConfig camera;
    camera.cameraName = QStringLiteral("Porch");
    camera.cameraId = 3;
    camera.cameraModel = QStringLiteral("Brand X100");
    camera.cameraLocation = QStringLiteral("Gate");
    camera.cameraUsername = QStringLiteral("user");
    camera.cameraPassword = QStringLiteral("secret");
    camera.cameraCodec = QStringLiteral("MJPEG");
    camera.cameraMode = CameraMode::MotionRecording;
    camera.cameraOverlayFont = QStringLiteral("Tahoma:9:clRed");
    camera.httpAddress = QStringLiteral("10.0.0.9:81");
    camera.frameRate = 12;
    // Motion sensitivity is set through setMotionSensitivity, and written as 4 under
    // MotionSensitivity.
    camera.setMotionSensitivity(4);
    camera.windowHeight = 201;
    camera.windowWidth = 302;
    camera.windowLeft = 13;
    camera.windowTop = 14;
    camera.recBeforeMotion = 5;
    camera.recAfterMotion = 6;
    camera.cameraResolution = 2;
    camera.guid = QStringLiteral("{0000000A-0000-0000-0000-00000000000B}");
    camera.panTiltX = -7;
    camera.panTiltY = 8;
    fillProtocol(camera.configPost(), camera.panTilt());

    // The expected text pins element names, their order and the text forms at once: CameraMode is
    // written as the number 2, the booleans as "False" or "0", and the ConfigPost and PanTilt text
    // comes last.
    const QString expected = QStringLiteral(
        "<CameraConfig><CameraName>Porch</CameraName><CameraID>3</CameraID><CameraModel>Brand X100</CameraModel>"
        "<CameraLocation>Gate</CameraLocation><CameraUsername>user</CameraUsername>"
        "<CameraPassword>secret</CameraPassword><CameraCodec>MJPEG</CameraCodec><CameraStateOn>False</CameraStateOn>"
        "<CameraMode>2</CameraMode><CameraDateTimeOverlay>0</CameraDateTimeOverlay>"
        "<CameraLocationOverlay>0</CameraLocationOverlay><CameraOverlayFont>Tahoma:9:clRed</CameraOverlayFont>"
        "<HTTPAddress>10.0.0.9:81</HTTPAddress><FrameRate>12</FrameRate><MotionSensitivity>4</MotionSensitivity>"
        "<WindowHeight>201</WindowHeight><WindowWidth>302</WindowWidth><WindowLeft>13</WindowLeft>"
        "<WindowTop>14</WindowTop><ImgStretch>0</ImgStretch><CameraShadowOverlay>0</CameraShadowOverlay>"
        "<RecBeforeMotion>5</RecBeforeMotion><RecAfterMotion>6</RecAfterMotion>"
        "<CameraResolution>2</CameraResolution><GUID>{0000000A-0000-0000-0000-00000000000B}</GUID>"
        "<UseProxy>0</UseProxy><PanTiltX>-7</PanTiltX><PanTiltY>8</PanTiltY>%1</CameraConfig>")
                                 .arg(QString::fromLatin1(kConfigPostText));
    // Comparing std::string copies lets a mismatch print both texts in full.
    EXPECT_EQ(written(camera).toStdString(), expected.toStdString());

    // Every value differs from the others, so a member read from another
    // element would show in the second writing.
    CameraConfig back;
    readInto(back, expected);
    // Writing the read-back record must reproduce the expected text exactly, so every element read
    // must land in the member that wrote it.
    EXPECT_EQ(written(back).toStdString(), expected.toStdString());
}

TEST(FieldTables, EveryCameraBooleanInItsOwnElementAndForm)
{
    // CameraStateOn uses the True/False form; the other five booleans use -1 and 0.
    const BoolCase<CameraConfig> cases[] = {
        {"CameraStateOn", &CameraConfig::cameraStateOn, "True"},
        {"CameraDateTimeOverlay", &CameraConfig::cameraDateTimeOverlay, "-1"},
        {"CameraLocationOverlay", &CameraConfig::cameraLocationOverlay, "-1"},
        {"ImgStretch", &CameraConfig::stretchPicture, "-1"},
        {"CameraShadowOverlay", &CameraConfig::cameraShadowOverlay, "-1"},
        {"UseProxy", &CameraConfig::useProxy, "-1"},
    };
    expectEachBooleanInItsOwnElement("CameraConfig", cases);
}

TEST(FieldTables, UnreadableCameraNumbersTakeTheirFallback)
{
    // WindowHeight falls back to 260 and WindowWidth to 340; every other camera number falls back
    // to 0.
    const NumberCase<CameraConfig> cases[] = {
        {"CameraID", [](const CameraConfig &c) { return c.cameraId; }, 0},
        {"CameraMode", [](const CameraConfig &c) { return static_cast<int32_t>(c.cameraMode); }, 0},
        {"FrameRate", [](const CameraConfig &c) { return c.frameRate; }, 0},
        {"MotionSensitivity", [](const CameraConfig &c) { return c.motionSensitivity(); }, 0},
        {"WindowHeight", [](const CameraConfig &c) { return c.windowHeight; }, 260},
        {"WindowWidth", [](const CameraConfig &c) { return c.windowWidth; }, 340},
        {"RecBeforeMotion", [](const CameraConfig &c) { return c.recBeforeMotion; }, 0},
        {"RecAfterMotion", [](const CameraConfig &c) { return c.recAfterMotion; }, 0},
        {"CameraResolution", [](const CameraConfig &c) { return c.cameraResolution; }, 0},
        {"PanTiltX", [](const CameraConfig &c) { return c.panTiltX; }, 0},
        {"PanTiltY", [](const CameraConfig &c) { return c.panTiltY; }, 0},
    };
    expectUnreadableNumbersFallBack("CameraConfig", cases);
}

// isEqual ignores the window placement, the recording times and the pan-tilt position: after
// assignFrom makes the two records equal, a change to any one of these four still compares equal.
TEST(FieldTables, CameraPlacementAndRecordingTimesDoNotCountAsChanges)
{
    const std::pair<const char *, std::function<void(CameraConfig &)>> changes[] = {
        {"WindowHeight", [](CameraConfig &c) { c.windowHeight += 1; }},
        {"WindowTop", [](CameraConfig &c) { c.windowTop += 1; }},
        {"RecAfterMotion", [](CameraConfig &c) { c.recAfterMotion += 1; }},
        {"PanTiltY", [](CameraConfig &c) { c.panTiltY += 1; }},
    };
    for (const auto &[field, apply] : changes) {
        CameraConfig base;
        CameraConfig other;
        other.assignFrom(base);
        apply(other);
        EXPECT_TRUE(other.isEqual(base)) << field;
    }
}

TEST(FieldTables, EveryGeneralSettingTravelsInItsOwnElement)
{
    // The general settings are written under a CameraConfigList element; EmailActive and FtpActive
    // are left at their defaults and write 0.
    StationConfig list;
    list.defaultCodec = QStringLiteral("H");
    list.defaultFrameRate = 8;
    list.defaultOverlayFont = QStringLiteral("Tahoma:9:clRed");
    list.setDefaultMotionSensitivity(6);
    // The three overlay defaults are set false and write "False", the True/False form.
    list.defaultDateTimeOverlay = false;
    list.defaultLocationOverlay = false;
    list.defaultShadowOverlay = false;
    list.defaultRecBeforeMotion = 11;
    list.defaultRecAfterMotion = 12;
    list.proxyServer = QStringLiteral("proxy");
    list.proxyPort = 3128;
    list.proxyUsername = QStringLiteral("pu");
    list.proxyPassword = QStringLiteral("pp");
    list.proxyFtpType = 2;
    list.proxyFtpPort = 2122;
    list.proxyIgnore = QStringLiteral("local");
    list.folderVideoFiles = QStringLiteral("/v");
    list.folderImageFiles = QStringLiteral("/i");
    list.folderFreeSpaceLimit = 4;
    list.folderImageFileLimit = 900;
    list.emailRecipients = QStringLiteral("a@b.c");
    list.emailSmtpServer = QStringLiteral("smtp");
    list.emailSmtpPort = 587;
    list.emailSmtpLogin = QStringLiteral("sl");
    list.emailSmtpPassword = QStringLiteral("sp");
    list.emailFrom = QStringLiteral("f@b.c");
    list.ftpHost = QStringLiteral("ftp");
    list.ftpPort = 2121;
    list.ftpUsername = QStringLiteral("fu");
    list.ftpPassword = QStringLiteral("fp");
    list.ftpRemoteFolder = QStringLiteral("/r");
    list.ftpTransferMode = 1;

    // Every number and string is distinct, so an element read into the wrong member would change
    // the second writing.
    const QString expected = QStringLiteral(
        "<CameraConfigList><DefCameraCodec>H</DefCameraCodec><DefFrameRate>8</DefFrameRate>"
        "<DefOverlayFont>Tahoma:9:clRed</DefOverlayFont><DefMotionSensitivity>6</DefMotionSensitivity>"
        "<DefDateTimeOverlay>False</DefDateTimeOverlay><DefLocationOverlay>False</DefLocationOverlay>"
        "<DefShadowOverlay>False</DefShadowOverlay><DefRecBeforeMotion>11</DefRecBeforeMotion>"
        "<DefRecAfterMotion>12</DefRecAfterMotion><ProxyServer>proxy</ProxyServer><ProxyPort>3128</ProxyPort>"
        "<ProxyUsername>pu</ProxyUsername><ProxyPassword>pp</ProxyPassword><ProxyFtpType>2</ProxyFtpType>"
        "<ProxyFtpPort>2122</ProxyFtpPort><ProxyIgnore>local</ProxyIgnore><FolderVideo>/v</FolderVideo>"
        "<FolderImages>/i</FolderImages><FreeSpaceDiskLimitGB>4</FreeSpaceDiskLimitGB>"
        "<FolderImageLimit>900</FolderImageLimit><EmailActive>0</EmailActive>"
        "<EmailRecipients>a@b.c</EmailRecipients><SmtpServer>smtp</SmtpServer><SmtpPort>587</SmtpPort>"
        "<SmtpLogin>sl</SmtpLogin><SmtpPassword>sp</SmtpPassword><EmailSender>f@b.c</EmailSender>"
        "<FtpActive>0</FtpActive><FtpHost>ftp</FtpHost><FtpPort>2121</FtpPort><FtpUserName>fu</FtpUserName>"
        "<FtpPassword>fp</FtpPassword><FtpRemoteFolder>/r</FtpRemoteFolder><FtpTransferMode>1</FtpTransferMode>"
        "</CameraConfigList>");
    EXPECT_EQ(written(list).toStdString(), expected.toStdString());

    StationConfig back;
    readInto(back, expected);
    EXPECT_EQ(written(back).toStdString(), expected.toStdString());
}

TEST(FieldTables, EveryGeneralBooleanInItsOwnElementAndForm)
{
    // The two overlay defaults are written under each other's element.
    const BoolCase<StationConfig> cases[] = {
        {"DefDateTimeOverlay", &StationConfig::defaultLocationOverlay, "True"},
        {"DefLocationOverlay", &StationConfig::defaultDateTimeOverlay, "True"},
        {"DefShadowOverlay", &StationConfig::defaultShadowOverlay, "True"},
        {"EmailActive", &StationConfig::emailEnabled, "-1"},
        {"FtpActive", &StationConfig::ftpEnabled, "-1"},
    };
    // The three Def booleans use the True/False form, EmailActive and FtpActive use -1 and 0.
    expectEachBooleanInItsOwnElement("CameraConfigList", cases);
}

TEST(FieldTables, UnreadableGeneralNumbersTakeTheirFallback)
{
    // FreeSpaceDiskLimitGB falls back to 1 and FolderImageLimit to 250; every other general number
    // falls back to 0.
    const NumberCase<StationConfig> cases[] = {
        {"DefFrameRate", [](const StationConfig &l) { return l.defaultFrameRate; }, 0},
        {"DefMotionSensitivity", [](const StationConfig &l) { return l.defaultMotionSensitivity(); }, 0},
        {"DefRecBeforeMotion", [](const StationConfig &l) { return l.defaultRecBeforeMotion; }, 0},
        {"DefRecAfterMotion", [](const StationConfig &l) { return l.defaultRecAfterMotion; }, 0},
        {"ProxyPort", [](const StationConfig &l) { return l.proxyPort; }, 0},
        {"ProxyFtpType", [](const StationConfig &l) { return l.proxyFtpType; }, 0},
        {"ProxyFtpPort", [](const StationConfig &l) { return l.proxyFtpPort; }, 0},
        {"FreeSpaceDiskLimitGB", [](const StationConfig &l) { return l.folderFreeSpaceLimit; }, 1},
        {"FolderImageLimit", [](const StationConfig &l) { return l.folderImageFileLimit; }, 250},
        {"SmtpPort", [](const StationConfig &l) { return l.emailSmtpPort; }, 0},
        {"FtpPort", [](const StationConfig &l) { return l.ftpPort; }, 0},
        {"FtpTransferMode", [](const StationConfig &l) { return l.ftpTransferMode; }, 0},
    };
    expectUnreadableNumbersFallBack("CameraConfigList", cases);
}

TEST(FieldTables, EveryCatalogueMemberTravelsInItsOwnElement)
{
    // One choice of each kind, every value distinct, so the expected text pins the order:
    // manufacturer, model, ConfigPost and PanTilt, then the resolution, compression and frame-rate
    // lists.
    CameraModel model;
    model.manufacturer = QStringLiteral("Brand");
    model.model = QStringLiteral("X100");
    fillProtocol(model.configPost(), model.panTilt());
    // The choices are made with new and handed to addItem; the test never deletes them.
    auto *resolution = new ResolutionChoice;
    resolution->indexvalue = 3;
    resolution->displayvalue = QStringLiteral("640x480");
    resolution->displayheight = 480;
    resolution->displaywitdh = 640;
    model.resolutionlist().addItem(resolution);
    auto *compression = new CompressionChoice;
    compression->indexvalue = 4;
    compression->displayvalue = QStringLiteral("Low");
    model.compressionlist().addItem(compression);
    auto *rate = new FrameRateChoice;
    rate->indexvalue = 5;
    rate->displayvalue = QStringLiteral("7");
    rate->frvalue = 6;
    model.frameratelist().addItem(rate);

    const QString expected = QStringLiteral(
        "<camera><manufacturer>Brand</manufacturer><model>X100</model>%1"
        "<resolutionlist><resolution><indexvalue>3</indexvalue><displayvalue>640x480</displayvalue>"
        "<displayheight>480</displayheight><displaywitdh>640</displaywitdh></resolution></resolutionlist>"
        "<compressionlist><compression><indexvalue>4</indexvalue><displayvalue>Low</displayvalue></compression>"
        "</compressionlist><frameratelist><framerate><indexvalue>5</indexvalue><displayvalue>7</displayvalue>"
        "<frvalue>6</frvalue></framerate></frameratelist></camera>")
                                 .arg(QString::fromLatin1(kConfigPostText));
    EXPECT_EQ(written(model).toStdString(), expected.toStdString());

    CameraModel back;
    readInto(back, expected);
    EXPECT_EQ(written(back).toStdString(), expected.toStdString());

    // A compression's unreadable number reads as -1, as the other choices' do.
    readInto(back,
        QStringLiteral("<camera><compressionlist><compression><indexvalue>low</indexvalue>"
                       "</compression></compressionlist></camera>"));
    // A compression holding only an unreadable indexvalue is still kept as an item of the list.
    ASSERT_EQ(back.compressionlist().itemCount(), 1);
    EXPECT_EQ(back.compressionlist().compressionAt(0)->indexvalue, -1);
}

namespace {

// No configuration record holds a fraction yet; the form is pinned on a
// record of the test's own.
class Reading : public XmlRecord {
public:
    // Starts at 0, which is also what unreadable text reads as below.
    double value = 0;

    // Writing and reading both go through the same one-entry field table under the element name
    // "Reading".
    pugi::xml_node getAsXml() override { return writeFields("Reading", *this, fields()); }
    void setAsXml(pugi::xml_node element) override { readFields(element, "Reading", *this, fields()); }

private:
    static XmlFields<Reading> fields()
    {
        // The table is a static constexpr array holding one real field, "Value", so it is built
        // once and shared by every call.
        static constexpr std::array kFields{XmlField<Reading>::real("Value", &Reading::value)};
        return kFields;
    }
};

} // namespace

TEST(FieldTables, FractionsReadBackBitForBit)
{
    struct Case {
        double value;
        const char *text;
    };
    // Each fraction is written with as few digits as still read back to the same double: 1/3 as 16
    // digits, 38783.378506944446 as 38783.37850694445, very large values in exponent form
    // ("1e+300"), and zero as "0".
    const Case cases[] = {{1.0 / 3.0, "0.3333333333333333"}, {38783.378506944446, "38783.37850694445"}, {-0.5, "-0.5"},
        {1e300, "1e+300"}, {0, "0"}};
    for (const Case &c : cases) {
        Reading reading;
        reading.value = c.value;
        const QString text = written(reading);
        EXPECT_EQ(text.toStdString(), std::string("<Reading><Value>") + c.text + "</Value></Reading>");
        Reading back;
        // Seeding 7 shows that reading replaced the value instead of leaving it unchanged.
        back.value = 7;
        readInto(back, text);
        EXPECT_EQ(back.value, c.value) << c.text;
    }

    struct ReadCase {
        const char *text;
        double value;
    };
    // A leading space and exponent text are read, while a trailing space, words and empty text all
    // read as 0 rather than keeping the seeded 7.
    const ReadCase reads[] = {{" 2.5", 2.5}, {"2.5 ", 0}, {"two", 0}, {"", 0}, {"1e3", 1000}};
    for (const ReadCase &c : reads) {
        Reading back;
        back.value = 7;
        readInto(back, QStringLiteral("<Reading><Value>%1</Value></Reading>").arg(QString::fromLatin1(c.text)));
        EXPECT_EQ(back.value, c.value) << c.text;
    }
}
