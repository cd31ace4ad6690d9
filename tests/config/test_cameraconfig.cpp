/*
 * Tests the camera configuration list and its camera records. The tests cover the exact text a new
 * list writes and round trips through files, fallbacks for unreadable numbers and booleans,
 * clamping of motion sensitivity, numbering, moving and lookup of cameras, font specification
 * text, and which fields count for camera equality. They also cover how the configuration file is
 * saved with owner-only permissions, and how an unreadable file is renamed aside and never
 * overwritten. Helpers fill a list from text, save it and return the bytes, list folder entries
 * and read permission bits. Every file lives in a QTemporaryDir.
 */
#include "config/vs_uCameraConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

namespace {

// The whole file a new list writes: every general setting in file order, the
// two overlay defaults under each other's element, no camera.
const char kNewListText[] =
    "<CameraConfigList><DefCameraCodec></DefCameraCodec><DefFrameRate>7</DefFrameRate>"
    "<DefOverlayFont>Arial:8:clYellow</DefOverlayFont><DefMotionSensitivity>5</DefMotionSensitivity>"
    "<DefDateTimeOverlay>True</DefDateTimeOverlay><DefLocationOverlay>True</DefLocationOverlay>"
    "<DefShadowOverlay>True</DefShadowOverlay><DefRecBeforeMotion>10</DefRecBeforeMotion>"
    "<DefRecAfterMotion>10</DefRecAfterMotion><ProxyServer></ProxyServer><ProxyPort>0</ProxyPort>"
    "<ProxyUsername></ProxyUsername><ProxyPassword></ProxyPassword><ProxyFtpType>0</ProxyFtpType>"
    "<ProxyFtpPort>21</ProxyFtpPort><ProxyIgnore></ProxyIgnore><FolderVideo></FolderVideo>"
    "<FolderImages></FolderImages><FreeSpaceDiskLimitGB>1</FreeSpaceDiskLimitGB>"
    "<FolderImageLimit>2500</FolderImageLimit><EmailActive>0</EmailActive><EmailRecipients></EmailRecipients>"
    "<SmtpServer></SmtpServer><SmtpPort>25</SmtpPort><SmtpLogin></SmtpLogin><SmtpPassword></SmtpPassword>"
    "<EmailSender></EmailSender><FtpActive>0</FtpActive><FtpHost></FtpHost><FtpPort>21</FtpPort>"
    "<FtpUserName></FtpUserName><FtpPassword></FtpPassword><FtpRemoteFolder></FtpRemoteFolder>"
    "<FtpTransferMode>0</FtpTransferMode></CameraConfigList>\r\n";

// Sets the text, then builds cameras and settings from the document's root element. Settings whose
// elements are absent keep the values they held before.
void readList(TCameraConfigList &list, const QString &text)
{
    list.SetAsString(text);
    list.SetAsXML(list.XMLDocument().document_element());
}

// Returns the bytes on disk, so comparisons include the element order and the final "\r\n".
QByteArray saved(TCameraConfigList &list, const QString &path)
{
    list.SaveToFile(path);
    return testsupport::readFile(path);
}

// Lists hidden and system files as well, so a leftover temporary file whose name starts with a dot
// is still counted.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Gives the permission and special mode bits, or 0 when stat fails; a file that does not exist
// therefore never passes a check for 0600.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

} // namespace

// A new list must write exactly kNewListText. Loading that file and saving it again must give the
// same bytes, so reading and writing agree on every default.
TEST(CameraConfigList, NewListWritesTheExactText)
{
    QTemporaryDir dir;
    TCameraConfigList list;
    EXPECT_EQ(saved(list, dir.filePath(QStringLiteral("a.xml"))), QByteArray(kNewListText));
    // Reading it back and writing again changes nothing.
    TCameraConfigList again;
    ASSERT_EQ(again.LoadFromFile(dir.filePath(QStringLiteral("a.xml"))), TXmlLoadResult::Loaded);
    EXPECT_EQ(saved(again, dir.filePath(QStringLiteral("b.xml"))), QByteArray(kNewListText));
}

// The date-time default is written under DefLocationOverlay and the location default under
// DefDateTimeOverlay, and loading swaps them back, so the values still survive a round trip.
TEST(CameraConfigList, OverlayDefaultsTravelUnderEachOthersElement)
{
    struct Case {
        bool dateTime;
        bool location;
        const char *dateTimeElement; // text of <DefDateTimeOverlay>
        const char *locationElement; // text of <DefLocationOverlay>
    };
    // Case one: dateTime false and location true give "True" inside DefDateTimeOverlay and "False"
    // inside DefLocationOverlay.
    const Case cases[] = {{false, true, "True", "False"}, {true, false, "False", "True"}};
    QTemporaryDir dir;
    for (const Case &c : cases) {
        TCameraConfigList list;
        list.DefaultDateTimeOverlay = c.dateTime;
        list.DefaultLocationOverlay = c.location;
        const QByteArray text = saved(list, dir.filePath(QStringLiteral("c.xml")));
        EXPECT_TRUE(text.contains(QByteArray("<DefDateTimeOverlay>") + c.dateTimeElement + "</DefDateTimeOverlay>"));
        EXPECT_TRUE(text.contains(QByteArray("<DefLocationOverlay>") + c.locationElement + "</DefLocationOverlay>"));

        TCameraConfigList back;
        back.LoadFromFile(dir.filePath(QStringLiteral("c.xml")));
        EXPECT_EQ(back.DefaultDateTimeOverlay, c.dateTime);
        EXPECT_EQ(back.DefaultLocationOverlay, c.location);
    }
}

TEST(CameraConfigList, SettingFallbacks)
{
    struct Case {
        const char *why;
        const char *elements;
        std::function<void(const TCameraConfigList &)> check;
    };
    // Each case wraps its elements in a root with no camera, then checks the settings those
    // elements affect.
    const Case cases[] = {
        {"unreadable image limit falls back to 250, not the new-list 2500",
         "<FolderImageLimit>x</FolderImageLimit>",
         [](const TCameraConfigList &l) { EXPECT_EQ(l.FolderImageFileLimit, 250); }},
        {"absent image limit keeps 2500", "<FtpHost>h</FtpHost>",
         [](const TCameraConfigList &l) {
             // The two image limits differ: a missing element keeps the new-list 2500, while
             // unreadable text falls back to 250.
             EXPECT_EQ(l.FolderImageFileLimit, 2500);
             EXPECT_EQ(l.FtpHost, QStringLiteral("h"));
         }},
        {"unreadable free-space limit falls back to 1", "<FreeSpaceDiskLimitGB>lots</FreeSpaceDiskLimitGB>",
         [](const TCameraConfigList &l) { EXPECT_EQ(l.FolderFreeSpaceLimit, 1); }},
        {"other unreadable numbers fall back to 0",
         "<DefFrameRate></DefFrameRate><SmtpPort>smtp</SmtpPort><FtpPort>2 1</FtpPort><ProxyFtpPort>-</ProxyFtpPort>",
         [](const TCameraConfigList &l) {
             // Empty text, letters, an inner space as in "2 1" and a lone "-" all fail to read as
             // numbers and give 0.
             EXPECT_EQ(l.DefaultFrameRate, 0);
             EXPECT_EQ(l.EmailSmtpPort, 0);
             EXPECT_EQ(l.FtpPort, 0);
             EXPECT_EQ(l.ProxyFtpPort, 0);
         }},
        {"the file's sensitivity is stored without the clamp", "<DefMotionSensitivity>42</DefMotionSensitivity>",
         [](const TCameraConfigList &l) { EXPECT_EQ(l.DefaultMotionSensitivity(), 42); }},
        {"booleans: both written forms read, anything else is false",
         "<EmailActive>-1</EmailActive><FtpActive>TRUE</FtpActive><DefShadowOverlay>yes</DefShadowOverlay>",
         [](const TCameraConfigList &l) {
             // "-1" and "TRUE" are the two forms that read as true; "yes" reads as false.
             EXPECT_TRUE(l.EmailEnabled);
             EXPECT_TRUE(l.FtpEnabled);
             EXPECT_FALSE(l.DefaultShadowOverlay);
         }},
        {"property and element names differ",
         "<FolderVideo>/v</FolderVideo><FolderImages>/i</FolderImages><SmtpServer>s</SmtpServer>"
         "<SmtpLogin>l</SmtpLogin><SmtpPassword>p</SmtpPassword><EmailSender>f</EmailSender>"
         "<FtpUserName>u</FtpUserName><DefCameraCodec>c</DefCameraCodec><FtpTransferMode>1</FtpTransferMode>",
         [](const TCameraConfigList &l) {
             // Each pair here has a property name that is not the element name it is read from.
             EXPECT_EQ(l.FolderVideoFiles, QStringLiteral("/v"));
             EXPECT_EQ(l.FolderImageFiles, QStringLiteral("/i"));
             EXPECT_EQ(l.EmailSmtpServer, QStringLiteral("s"));
             EXPECT_EQ(l.EmailSmtpLogin, QStringLiteral("l"));
             EXPECT_EQ(l.EmailSmtpPassword, QStringLiteral("p"));
             EXPECT_EQ(l.EmailFrom, QStringLiteral("f"));
             EXPECT_EQ(l.FtpUsername, QStringLiteral("u"));
             EXPECT_EQ(l.DefaultCodec, QStringLiteral("c"));
             EXPECT_EQ(l.FtpTransferMode, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TCameraConfigList list;
        readList(list, QStringLiteral("<CameraConfigList>%1</CameraConfigList>").arg(QString::fromUtf8(c.elements)));
        c.check(list);
    }
}

// Unreadable window numbers fall back to values that depend on what was read earlier in the same
// camera element.
TEST(CameraConfig, CameraFallbacks)
{
    struct Case {
        const char *why;
        const char *elements;
        int left, top, width, height, sensitivity;
        TCameraMode mode;
    };
    // Case one: CameraID 3 is read first, so the unreadable left and the empty top each become 10
    // × 3 = 30. Case two: left is read while the ID is still 0, so it becomes 0. A size that
    // cannot be read gives 340 by 260, and CameraMode 3 gives cmContinuousRecording.
    const Case cases[] = {
        {"window position falls back to 10 x the ID read before it",
         "<CameraID>3</CameraID><WindowLeft>left</WindowLeft><WindowTop></WindowTop>", 30, 30, 340, 260, 0, cmOff},
        {"an ID read later does not count",
         "<WindowLeft>left</WindowLeft><CameraID>3</CameraID><WindowTop>7</WindowTop>", 0, 7, 340, 260, 0, cmOff},
        {"window size falls back to the new-record size",
         "<WindowWidth>wide</WindowWidth><WindowHeight>1.5</WindowHeight>", 10, 10, 340, 260, 0, cmOff},
        {"sensitivity from the file is not clamped; the mode is its ordinal",
         "<MotionSensitivity>42</MotionSensitivity><CameraMode>3</CameraMode>", 10, 10, 340, 260, 42,
         cmContinuousRecording},
        {"an unknown mode reads as off", "<CameraMode>9</CameraMode>", 10, 10, 340, 260, 0, cmOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TCameraConfigList list;
        readList(list, QStringLiteral("<CameraConfigList><CameraConfig>%1</CameraConfig></CameraConfigList>")
                           .arg(QString::fromUtf8(c.elements)));
        ASSERT_EQ(list.ItemCount(), 1);
        const TCameraConfig &cam = *list.CameraAt(0);
        EXPECT_EQ(cam.WindowLeft, c.left);
        EXPECT_EQ(cam.WindowTop, c.top);
        EXPECT_EQ(cam.WindowWidth, c.width);
        EXPECT_EQ(cam.WindowHeight, c.height);
        EXPECT_EQ(cam.MotionSensitivity(), c.sensitivity);
        EXPECT_EQ(cam.CameraMode, c.mode);
    }
}

TEST(CameraConfig, NewRecordDefaultsAndClamps)
{
    TCameraConfig a, b;
    // Expects a GUID of upper-case hexadecimal groups inside braces, and a different one for each
    // new record.
    const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(a.GUID).hasMatch()) << a.GUID.toStdString();
    EXPECT_NE(a.GUID, b.GUID);
    EXPECT_EQ(a.ConfigPost().ConfigStream, QStringLiteral("/VIDEO.CGI"));
    EXPECT_FALSE(a.PanTilt().PanTiltActive);

    struct Clamp {
        int set, stored;
    };
    // Values below 1 are stored as 1 and values above 9 as 9; the camera setter and the list
    // default setter clamp the same way.
    const Clamp clamps[] = {{-5, 1}, {0, 1}, {1, 1}, {5, 5}, {9, 9}, {10, 9}};
    TCameraConfigList list;
    for (const Clamp &c : clamps) {
        a.SetMotionSensitivity(c.set);
        EXPECT_EQ(a.MotionSensitivity(), c.stored) << c.set;
        list.SetDefaultMotionSensitivity(c.set);
        EXPECT_EQ(list.DefaultMotionSensitivity(), c.stored) << c.set;
    }

    // These are the display texts for the four camera modes.
    EXPECT_EQ(CameraModeText(cmOff), QStringLiteral("Off"));
    EXPECT_EQ(CameraModeText(cmLiveView), QStringLiteral("Live View"));
    EXPECT_EQ(CameraModeText(cmMotionRecording), QStringLiteral("Live View and Motion Recording"));
    EXPECT_EQ(CameraModeText(cmContinuousRecording), QStringLiteral("Live View and Continuous Recording"));
}

// NewCamera hands out cameras up to sixteen and then returns nullptr. Each new camera's ID is its
// count, and its window starts at 10 × the ID, which is 160 for the sixteenth.
TEST(CameraConfigList, NewCameraStopsAtSixteen)
{
    TCameraConfigList list;
    for (int i = 0; i < 15; ++i)
        ASSERT_NE(list.NewCamera(), nullptr);
    TCameraConfig *sixteenth = list.NewCamera();
    ASSERT_NE(sixteenth, nullptr);
    EXPECT_EQ(sixteenth->CameraID, 16);
    EXPECT_EQ(sixteenth->WindowLeft, 160);
    EXPECT_EQ(sixteenth->WindowTop, 160);
    EXPECT_EQ(list.CameraAt(15), sixteenth);
    EXPECT_EQ(list.NewCamera(), nullptr);
    EXPECT_EQ(list.ItemCount(), 16);

    // A file with more cameras than that is still read whole.
    list.AddCamera(new TCameraConfig);
    list.AddCamera(nullptr);
    ASSERT_EQ(list.ItemCount(), 17);
    TCameraConfigList copy;
    copy.AssignFrom(list);
    EXPECT_EQ(copy.ItemCount(), 17);
    EXPECT_EQ(copy.NewCamera(), nullptr);
}

// MoveCamera swaps a camera with its neighbour and returns the camera's new index. At either end,
// or outside the list, it returns the given index unchanged. In every case it renumbers the IDs
// from 1 upward.
TEST(CameraConfigList, MoveCameraExchangesAndRenumbers)
{
    struct Case {
        const char *why;
        TMoveDirection direction;
        int index;
        int result;
        const char *order; // locations after the move
    };
    // Trace for "up": C at index 2 swaps with B, giving ACB and the result 1. The cases that move
    // nothing still turn the scrambled IDs 7, 7, 7 into 1, 2, 3.
    const Case cases[] = {
        {"up at the top moves nothing", mdUp, 0, 0, "ABC"},
        {"down at the bottom moves nothing", mdDown, 2, 2, "ABC"},
        {"up", mdUp, 2, 1, "ACB"},
        {"down", mdDown, 0, 1, "BAC"},
        {"outside the list moves nothing", mdUp, 3, 3, "ABC"},
        {"negative index moves nothing", mdDown, -1, -1, "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TCameraConfigList list;
        for (const char *location : {"A", "B", "C"}) {
            TCameraConfig *cam = list.NewCamera();
            cam->CameraLocation = QString::fromLatin1(location);
            cam->CameraID = 7; // scrambled: every move renumbers
        }
        EXPECT_EQ(list.MoveCamera(c.direction, c.index), c.result);
        QString order;
        for (int i = 0; i < list.ItemCount(); ++i) {
            order += list.CameraAt(i)->CameraLocation;
            EXPECT_EQ(list.CameraAt(i)->CameraID, i + 1);
        }
        EXPECT_EQ(order, QString::fromLatin1(c.order));
    }
}

TEST(CameraConfigList, LookupsAndSettingsCopy)
{
    TCameraConfigList list;
    TCameraConfig *door = list.NewCamera();
    door->CameraLocation = QStringLiteral("Door");
    TCameraConfig *yard = list.NewCamera();
    yard->CameraLocation = QStringLiteral("Yard");

    // LocationInUse skips the record it is given, checks every record when given nullptr, and
    // compares with letter case.
    EXPECT_FALSE(list.LocationInUse(door, QStringLiteral("Door"))) << "the record itself does not count";
    EXPECT_TRUE(list.LocationInUse(yard, QStringLiteral("Door")));
    EXPECT_TRUE(list.LocationInUse(nullptr, QStringLiteral("Door")));
    EXPECT_FALSE(list.LocationInUse(yard, QStringLiteral("door"))) << "letter case counts";

    // GUID lookup is also case-sensitive, and the empty string finds nothing.
    EXPECT_EQ(list.FindCameraByGUID(yard->GUID), yard);
    EXPECT_EQ(list.FindCameraByGUID(yard->GUID.toLower()), nullptr);
    EXPECT_EQ(list.FindCameraByGUID(QString()), nullptr);

    QStringList locations{QStringLiteral("stale")};
    // GetLocations clears the list it is given before filling it, which drops "stale", and returns
    // the count. Given nullptr, it returns 0.
    EXPECT_EQ(list.GetLocations(&locations), 2);
    EXPECT_EQ(locations, (QStringList{QStringLiteral("Door"), QStringLiteral("Yard")}));
    EXPECT_EQ(list.GetLocations(nullptr), 0);

    // Removing Door, which sat at position 0, returns 0. Yard keeps ID 2, because only MoveCamera
    // renumbers.
    EXPECT_EQ(list.RemoveItem(door), 0);
    EXPECT_EQ(list.ItemCount(), 1);
    EXPECT_EQ(list.CameraAt(0)->CameraID, 2) << "removing does not renumber";
    EXPECT_EQ(list.CameraAt(1), nullptr);

    TCameraConfigList other;
    other.FolderVideoFiles = QStringLiteral("/videos");
    other.EmailSmtpPassword = QStringLiteral("pw");
    other.FolderImageFileLimit = 9;
    other.DefaultLocationOverlay = false;
    // The fields set above survive readList because the text lacks their elements. The file's
    // three cameras must not reach list through AssignSettings.
    readList(other, QStringLiteral("<CameraConfigList><DefMotionSensitivity>0</DefMotionSensitivity>"
                                   "<FtpTransferMode>1</FtpTransferMode><CameraConfig/><CameraConfig/>"
                                   "<CameraConfig/></CameraConfigList>"));
    list.AssignSettings(other);
    EXPECT_EQ(list.ItemCount(), 1) << "cameras are not touched";
    EXPECT_EQ(list.FolderVideoFiles, QStringLiteral("/videos"));
    EXPECT_EQ(list.EmailSmtpPassword, QStringLiteral("pw"));
    EXPECT_EQ(list.FolderImageFileLimit, 9);
    EXPECT_FALSE(list.DefaultLocationOverlay);
    EXPECT_EQ(list.FtpTransferMode, 1);
    EXPECT_EQ(list.DefaultMotionSensitivity(), 0) << "copied as held, not through the clamp";
}

// A font spec is name, size and colour joined by ":". A missing or unreadable part falls back to
// Arial, 8 or black. A size with spaces around it, as in " 9 ", counts as unreadable.
TEST(FontSpec, ReadingAndWriting)
{
    struct Case {
        const char *text;
        const char *name;
        int size;
        uint32_t color;
        const char *written;
    };
    // Colours are held with red in the lowest byte. The decimal 16711680 is 0xFF0000 and is
    // written as clBlue. Colour names match in any letter case, and a value with no name keeps its
    // "$" hexadecimal form. An extra ":bold" is dropped, and "_" in a name reads as a space.
    const Case cases[] = {
        {"Arial:8:clYellow", "Arial", 8, 0x00FFFF, "Arial:8:clYellow"},
        {"Times New Roman:12:clRed", "Times New Roman", 12, 0x0000FF, "Times New Roman:12:clRed"},
        {"Courier", "Courier", 8, 0x000000, "Courier:8:clBlack"},
        {"Arial:big:nocolour", "Arial", 8, 0x000000, "Arial:8:clBlack"},
        {"", "Arial", 8, 0x000000, "Arial:8:clBlack"},
        {"Tahoma:10:$00123456", "Tahoma", 10, 0x123456, "Tahoma:10:$00123456"},
        {"Tahoma:10:16711680", "Tahoma", 10, 0xFF0000, "Tahoma:10:clBlue"},
        {"Tahoma:10:clskyblue:bold", "Tahoma", 10, 0xF0CAA6, "Tahoma:10:clSkyBlue"},
        {"Comic_Sans:9:clWhite", "Comic Sans", 9, 0xFFFFFF, "Comic Sans:9:clWhite"},
        {"Verdana: 9 :clAqua", "Verdana", 8, 0xFFFF00, "Verdana:8:clAqua"},
    };
    for (const Case &c : cases) {
        const TFontSpec font = ParseFontSpec(QString::fromUtf8(c.text));
        EXPECT_EQ(font.Name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(font.Size, c.size) << c.text;
        EXPECT_EQ(font.Color, c.color) << c.text;
        EXPECT_EQ(FormatFontSpec(font), QString::fromUtf8(c.written)) << c.text;
    }

    // QColorToFontColor packs red, green and blue into the lowest, middle and top bytes: (0xA6,
    // 0xCA, 0xF0) becomes 0xF0CAA6, which is named clSkyBlue.
    const QColor red = FontColorToQColor(0x0000FF);
    EXPECT_EQ(red, QColor(255, 0, 0)) << "the lowest byte is red";
    EXPECT_EQ(QColorToFontColor(QColor(0xA6, 0xCA, 0xF0)), 0xF0CAA6u);
    EXPECT_EQ(ColorToText(QColorToFontColor(QColor(0xA6, 0xCA, 0xF0))), QStringLiteral("clSkyBlue"));
}

// IsEqual ignores window placement, GUID, mode, on-state, RecBeforeMotion, PanTiltX and the
// ConfigPost and PanTilt groups. It compares the rest, with CameraLocation case-sensitive.
TEST(CameraConfig, IsEqualComparesOnlyTheCameraSettings)
{
    TCameraConfig base;
    base.CameraLocation = QStringLiteral("Door");
    base.HTTPAddress = QStringLiteral("10.0.0.1");
    base.SetMotionSensitivity(5);

    struct Change {
        const char *field;
        bool equal;
        std::function<void(TCameraConfig &)> apply;
    };
    const Change changes[] = {
        {"WindowLeft", true, [](TCameraConfig &c) { c.WindowLeft += 1; }},
        {"WindowWidth", true, [](TCameraConfig &c) { c.WindowWidth += 1; }},
        {"GUID", true, [](TCameraConfig &c) { c.GUID = TCameraConfig::NewGUID(); }},
        {"CameraMode", true, [](TCameraConfig &c) { c.CameraMode = cmLiveView; }},
        {"CameraStateOn", true, [](TCameraConfig &c) { c.CameraStateOn = true; }},
        {"RecBeforeMotion", true, [](TCameraConfig &c) { c.RecBeforeMotion = 3; }},
        {"PanTiltX", true, [](TCameraConfig &c) { c.PanTiltX = 3; }},
        {"ConfigPost", true, [](TCameraConfig &c) { c.ConfigPost().ConfigStream = QStringLiteral("/x"); }},
        {"PanTilt", true, [](TCameraConfig &c) { c.PanTilt().PanTiltActive = true; }},
        {"CameraLocation letter case", false, [](TCameraConfig &c) { c.CameraLocation = QStringLiteral("door"); }},
        {"HTTPAddress", false, [](TCameraConfig &c) { c.HTTPAddress = QStringLiteral("10.0.0.2"); }},
        {"CameraPassword", false, [](TCameraConfig &c) { c.CameraPassword = QStringLiteral("p"); }},
        {"CameraUsername", false, [](TCameraConfig &c) { c.CameraUsername = QStringLiteral("u"); }},
        {"CameraID", false, [](TCameraConfig &c) { c.CameraID = 2; }},
        {"MotionSensitivity", false, [](TCameraConfig &c) { c.SetMotionSensitivity(6); }},
        {"FrameRate", false, [](TCameraConfig &c) { c.FrameRate = 15; }},
        {"CameraResolution", false, [](TCameraConfig &c) { c.CameraResolution = 1; }},
        {"CameraModel", false, [](TCameraConfig &c) { c.CameraModel = QStringLiteral("m"); }},
        {"CameraCodec", false, [](TCameraConfig &c) { c.CameraCodec = QStringLiteral("c"); }},
        {"CameraName", false, [](TCameraConfig &c) { c.CameraName = QStringLiteral("n"); }},
        {"CameraOverlayFont", false, [](TCameraConfig &c) { c.CameraOverlayFont = QStringLiteral("f"); }},
        {"CameraDateTimeOverlay", false, [](TCameraConfig &c) { c.CameraDateTimeOverlay = true; }},
        {"CameraLocationOverlay", false, [](TCameraConfig &c) { c.CameraLocationOverlay = true; }},
        {"CameraShadowOverlay", false, [](TCameraConfig &c) { c.CameraShadowOverlay = true; }},
        {"ImgStretch", false, [](TCameraConfig &c) { c.ImgStretch = true; }},
        {"UseProxy", false, [](TCameraConfig &c) { c.UseProxy = true; }},
    };
    // Each change starts from an AssignFrom copy that must equal base. The comparison is checked
    // in both directions, so it must be symmetric.
    for (const Change &change : changes) {
        TCameraConfig other;
        other.AssignFrom(base);
        ASSERT_TRUE(other.IsEqual(base));
        change.apply(other);
        EXPECT_EQ(other.IsEqual(base), change.equal) << change.field;
        EXPECT_EQ(base.IsEqual(other), change.equal) << change.field;
    }
}

TEST(CameraConfigList, AwkwardCamerasComeBackInTheirWrittenForm)
{
    TCameraConfigList list;
    list.EmailRecipients = QStringLiteral("a@b.c; \"Boss\" <boss@b.c>");
    list.FtpPassword = QStringLiteral("p&ss<>\"'");
    const QStringList awkward = {QStringLiteral("Tom & Jerry"), QStringLiteral("<script>"),
                                 QStringLiteral("\"quoted\" 'single'"), QStringLiteral("&amp;"),
                                 QStringLiteral("line\r\nbreak\rcr"), QStringLiteral("Zürich – 東京 🎥")};
    for (const QString &text : awkward) {
        TCameraConfig *cam = list.NewCamera();
        cam->CameraLocation = text;
        cam->CameraPassword = text;
        cam->CameraName = text;
        cam->HTTPAddress = text;
        cam->CameraOverlayFont = text;
        cam->ConfigPost().ConfigSave = text;
        cam->PanTilt().PanTiltUrl = text;
        cam->CameraDateTimeOverlay = true;
        cam->UseProxy = true;
        cam->CameraStateOn = true;
        cam->CameraMode = cmMotionRecording;
        cam->PanTiltX = -4;
        cam->PanTilt().PanTiltActive = true;
        cam->ConfigPost().ConfigProcess = 0;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cams.xml"));
    // "&" is escaped, so "&amp;" is written as "&amp;amp;". A carriage return becomes "&#xD;"
    // while a line feed is written as is. Non-ASCII text is stored as UTF-8. Some booleans are
    // written as -1 and CameraStateOn as True, and cmMotionRecording is written as 2.
    const QByteArray first = saved(list, path);
    EXPECT_TRUE(first.contains("<CameraLocation>Tom &amp; Jerry</CameraLocation>"));
    EXPECT_TRUE(first.contains("<CameraLocation>&amp;amp;</CameraLocation>"));
    EXPECT_TRUE(first.contains("<CameraLocation>line&#xD;\nbreak&#xD;cr</CameraLocation>"));
    EXPECT_TRUE(first.contains("<CameraDateTimeOverlay>-1</CameraDateTimeOverlay>"));
    EXPECT_TRUE(first.contains("<CameraStateOn>True</CameraStateOn><CameraMode>2</CameraMode>"));
    EXPECT_TRUE(first.contains("<UseProxy>-1</UseProxy><PanTiltX>-4</PanTiltX>"));
    EXPECT_TRUE(first.contains(QStringLiteral("Zürich – 東京 🎥").toUtf8()));

    TCameraConfigList loaded;
    // LoadConfiguration returns an empty log text when the file reads cleanly.
    ASSERT_EQ(loaded.LoadConfiguration(path), QString());
    ASSERT_EQ(loaded.ItemCount(), awkward.size());
    for (int i = 0; i < awkward.size(); ++i) {
        const TCameraConfig &cam = *loaded.CameraAt(i);
        EXPECT_EQ(cam.CameraLocation, awkward.at(i));
        EXPECT_EQ(cam.CameraPassword, awkward.at(i));
        EXPECT_EQ(cam.ConfigPost().ConfigSave, awkward.at(i));
        EXPECT_EQ(cam.PanTilt().PanTiltUrl, awkward.at(i));
        // The GUID survives the file, although IsEqual ignores it.
        EXPECT_EQ(cam.GUID, list.CameraAt(i)->GUID);
        EXPECT_TRUE(cam.IsEqual(*list.CameraAt(i)));
    }
    EXPECT_EQ(loaded.FtpPassword, list.FtpPassword);
    // Saving the loaded list gives byte-for-byte the first file, so escaping and reading are exact
    // inverses for these texts.
    EXPECT_EQ(saved(loaded, dir.filePath(QStringLiteral("again.xml"))), first);

    // The working copy of the options dialog is made the same way.
    TCameraConfigList copy;
    copy.AssignFrom(list);
    EXPECT_EQ(saved(copy, dir.filePath(QStringLiteral("copy.xml"))), first);
}

TEST(ConfigurationFile, WrittenAtomicallyForTheOwnerOnly)
{
    QTemporaryDir dir;
    // The station folder does not exist yet, so SaveConfiguration must create it.
    const QString path = dir.filePath(QStringLiteral("station/uoculant.xml"));
    TCameraConfigList list;
    list.SaveConfiguration(path);
    EXPECT_EQ(modeOf(path), 0600u);

    // An existing file readable by everyone is replaced by an owner-only one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    list.NewCamera()->CameraPassword = QStringLiteral("secret");
    list.SaveConfiguration(path);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(testsupport::readFile(path).contains("<CameraPassword>secret</CameraPassword>"));
    EXPECT_EQ(entriesOf(dir.filePath(QStringLiteral("station"))), QStringList{QStringLiteral("uoculant.xml")})
        << "no temporary file stays behind";
}

// Each unreadable file must be renamed aside before anything can replace it. The log must name the
// new path without quoting the file's content, and the list stays empty.
TEST(ConfigurationFile, UnreadableFileIsKeptAsideBeforeAnySave)
{
    struct Case {
        const char *why;
        QByteArray text;
    };
    const Case cases[] = {
        {"malformed: cut off in the middle",
         "<CameraConfigList><SmtpPassword>hunter2</SmtpPassword><CameraConfig><CameraPassword>hunter2"},
        {"well-formed but not a configuration", "<html><body>hunter2</body></html>"},
        {"empty file", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("uoculant.xml"));
        testsupport::writeFile(path, c.text);

        TCameraConfigList list;
        const QString log = list.LoadConfiguration(path);
        EXPECT_EQ(list.ItemCount(), 0);
        EXPECT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));

        const QStringList entries = entriesOf(dir.path());
        ASSERT_EQ(entries.size(), 1) << entries.join(QLatin1Char(' ')).toStdString();
        const QString kept = entries.first();
        // The kept name is the file name, ".unreadable-", eight digits, "-" and six digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^uoculant\\.xml\\.unreadable-\\d{8}-\\d{6}$"))
                        .match(kept)
                        .hasMatch())
            << kept.toStdString();
        EXPECT_TRUE(log.contains(dir.filePath(kept))) << log.toStdString();

        list.SaveConfiguration(path);
        EXPECT_EQ(testsupport::readFile(dir.filePath(kept)), c.text) << "the kept file is never touched";
        // After the file is kept aside, the save writes a fresh new-list file at the original
        // path.
        EXPECT_EQ(testsupport::readFile(path), QByteArray(kNewListText));

        // A second unreadable file within the same second gets a name of its own.
        testsupport::writeFile(path, "<broken");
        EXPECT_FALSE(list.LoadConfiguration(path).isEmpty());
        // Two kept files remain: the first one and the one just renamed aside.
        EXPECT_EQ(entriesOf(dir.path()).size(), 2);
    }
}

TEST(ConfigurationFile, MissingOrGoodFileNeedsNoLogLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uoculant.xml"));
    TCameraConfigList list;
    // A file that does not exist gives no log text and creates nothing.
    EXPECT_EQ(list.LoadConfiguration(path), QString());
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());

    // A file that wraps the configuration one level down is still ours.
    testsupport::writeFile(path, "<Backup><CameraConfigList><FtpHost>h</FtpHost></CameraConfigList></Backup>");
    // Here the configuration root sits one level below another root and is still read.
    EXPECT_EQ(list.LoadConfiguration(path), QString());
    EXPECT_EQ(list.FtpHost, QStringLiteral("h"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("uoculant.xml")});
}

TEST(ConfigurationFile, FileThatCannotBeKeptAsideIsNeverOverwritten)
{
    // The superuser can rename and read despite these permissions, so the test would not hold.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/uoculant.xml");
    testsupport::writeFile(path, "<CameraConfigList><broken");
    // Unreadable, in a folder where nothing can be renamed.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    TCameraConfigList list;
    const QString log = list.LoadConfiguration(path);
    EXPECT_TRUE(log.contains(path)) << log.toStdString();
    // The folder opens again, but the file was never moved aside: a save must
    // keep it first.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The earlier rename failed, so this save must keep the old file aside first, giving two
    // entries.
    list.SaveConfiguration(path);
    // The new file gets read permission back so that the folder can be listed and cleaned up.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList entries = entriesOf(folder);
    EXPECT_EQ(entries.size(), 2) << entries.join(QLatin1Char(' ')).toStdString();
    for (const QString &entry : entries) {
        if (entry != QStringLiteral("uoculant.xml")) {
            // The kept copy still has only write permission, so read permission is added before
            // its content is checked.
            QFile::setPermissions(folder + QLatin1Char('/') + entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + entry), QByteArray("<CameraConfigList><broken"));
        }
    }

    // When keeping still fails, the save fails rather than destroy the file.
    TCameraConfigList again;
    testsupport::writeFile(path, "<broken");
    // Locking the folder again makes keeping fail, so SaveConfiguration must throw EXmlWriteError
    // and leave the old bytes in place.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(again.LoadConfiguration(path).isEmpty());
    EXPECT_THROW(again.SaveConfiguration(path), EXmlWriteError);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("<broken"));
}
