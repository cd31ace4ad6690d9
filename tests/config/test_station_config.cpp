/*
 * Exercises the camera-station configuration list and its camera records from end to end. It
 * checks the exact XML a new list writes, how each setting and camera field falls back on
 * unreadable values, the sixteen-camera limit on new records, reordering, lookups, copies,
 * font-spec text, and the file handling around loading and saving. The helpers either parse text
 * through setAsString then setAsXml, or save to a temporary folder and read the bytes back. So
 * most tests compare either fields or whole file texts. The file tests read permissions with stat
 * and list folders including hidden and system entries, so any leftover temporary or kept-aside
 * file is counted.
 */
#include "config/station_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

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

// Parses text into the list in two steps: setAsString fills the held XML document, then setAsXml
// reads the fields from that document's root element. The second call therefore depends on the
// first having filled xmlDocument().
void readList(StationConfig &list, const QString &text)
{
    list.setAsString(text);
    list.setAsXml(list.xmlDocument().document_element());
}

// Returns the exact bytes saveToFile wrote, so tests can compare whole file texts, including the
// trailing CR LF.
QByteArray saved(StationConfig &list, const QString &path)
{
    list.saveToFile(path);
    return testsupport::readFile(path);
}

// Hidden and system files are included so that a stray temporary or kept-aside file left by a save
// or load still shows up in the count.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Masks st_mode with 07777 to keep only the permission, setuid, setgid and sticky bits and drop
// the file-type bits. A failed stat yields 0, which never equals an expected mode such as 0600.
unsigned modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

} // namespace

// A new list must write kNewListText byte for byte. Loading that file and saving it to a second
// path must give the same bytes, so reading and writing are exact inverses for every general
// setting.
TEST(StationConfig, NewListWritesTheExactText)
{
    QTemporaryDir dir;
    StationConfig list;
    EXPECT_EQ(saved(list, dir.filePath(QStringLiteral("a.xml"))), QByteArray(kNewListText));
    // Reading it back and writing again changes nothing.
    StationConfig again;
    // Any result other than Loaded stops the test here, before the second comparison could report
    // a misleading difference.
    ASSERT_EQ(again.loadFromFile(dir.filePath(QStringLiteral("a.xml"))), XmlLoadResult::Loaded);
    EXPECT_EQ(saved(again, dir.filePath(QStringLiteral("b.xml"))), QByteArray(kNewListText));
}

TEST(StationConfig, OverlayDefaultsTravelUnderEachOthersElement)
{
    struct Case {
        bool dateTime;
        bool location;
        const char *dateTimeElement; // text of <DefDateTimeOverlay>
        const char *locationElement; // text of <DefLocationOverlay>
    };
    // Each case sets one overlay default false and the other true, so a swap is visible. For
    // example, dateTime false with location true must write True under DefDateTimeOverlay and
    // False under DefLocationOverlay.
    const Case cases[] = {{false, true, "True", "False"}, {true, false, "False", "True"}};
    QTemporaryDir dir;
    for (const Case &c : cases) {
        StationConfig list;
        list.defaultDateTimeOverlay = c.dateTime;
        list.defaultLocationOverlay = c.location;
        const QByteArray text = saved(list, dir.filePath(QStringLiteral("c.xml")));
        EXPECT_TRUE(text.contains(QByteArray("<DefDateTimeOverlay>") + c.dateTimeElement + "</DefDateTimeOverlay>"));
        EXPECT_TRUE(text.contains(QByteArray("<DefLocationOverlay>") + c.locationElement + "</DefLocationOverlay>"));

        // Loading must undo the swap, so the fields come back as they were set, not as the element
        // texts that were read.
        StationConfig back;
        back.loadFromFile(dir.filePath(QStringLiteral("c.xml")));
        EXPECT_EQ(back.defaultDateTimeOverlay, c.dateTime);
        EXPECT_EQ(back.defaultLocationOverlay, c.location);
    }
}

TEST(StationConfig, SettingFallbacks)
{
    struct Case {
        const char *why;
        const char *elements;
        std::function<void(const StationConfig &)> check;
    };
    // Each case wraps only its own elements in a bare CameraConfigList, and every setting not
    // named keeps its new-list value. The fallbacks differ per setting: an unreadable image limit
    // gives 250 while an absent one keeps 2500, unreadable free space gives 1, and other numbers
    // give 0.
    const Case cases[] = {
        {"unreadable image limit falls back to 250, not the new-list 2500", "<FolderImageLimit>x</FolderImageLimit>",
            [](const StationConfig &l) { EXPECT_EQ(l.folderImageFileLimit, 250); }},
        {"absent image limit keeps 2500", "<FtpHost>h</FtpHost>",
            [](const StationConfig &l) {
                EXPECT_EQ(l.folderImageFileLimit, 2500);
                EXPECT_EQ(l.ftpHost, QStringLiteral("h"));
            }},
        {"unreadable free-space limit falls back to 1", "<FreeSpaceDiskLimitGB>lots</FreeSpaceDiskLimitGB>",
            [](const StationConfig &l) { EXPECT_EQ(l.folderFreeSpaceLimit, 1); }},
        {"other unreadable numbers fall back to 0",
            "<DefFrameRate></DefFrameRate><SmtpPort>smtp</SmtpPort><FtpPort>2 "
            "1</FtpPort><ProxyFtpPort>-</ProxyFtpPort>",
            [](const StationConfig &l) {
                // An empty text, a word, "2 1" with an inner space and a lone minus all count as
                // unreadable and give 0.
                EXPECT_EQ(l.defaultFrameRate, 0);
                EXPECT_EQ(l.emailSmtpPort, 0);
                EXPECT_EQ(l.ftpPort, 0);
                EXPECT_EQ(l.proxyFtpPort, 0);
            }},
        {"the file's sensitivity is stored without the clamp", "<DefMotionSensitivity>42</DefMotionSensitivity>",
            [](const StationConfig &l) { EXPECT_EQ(l.defaultMotionSensitivity(), 42); }},
        {"booleans: both written forms read, anything else is false",
            "<EmailActive>-1</EmailActive><FtpActive>TRUE</FtpActive><DefShadowOverlay>yes</DefShadowOverlay>",
            [](const StationConfig &l) {
                // -1 and TRUE both read as true, so True is matched without regard to case; yes is
                // neither written form and reads as false.
                EXPECT_TRUE(l.emailEnabled);
                EXPECT_TRUE(l.ftpEnabled);
                EXPECT_FALSE(l.defaultShadowOverlay);
            }},
        {"property and element names differ",
            "<FolderVideo>/v</FolderVideo><FolderImages>/i</FolderImages><SmtpServer>s</SmtpServer>"
            "<SmtpLogin>l</SmtpLogin><SmtpPassword>p</SmtpPassword><EmailSender>f</EmailSender>"
            "<FtpUserName>u</FtpUserName><DefCameraCodec>c</DefCameraCodec><FtpTransferMode>1</FtpTransferMode>",
            [](const StationConfig &l) {
                // Each of these element names differs from its field name. For example,
                // FolderVideo fills folderVideoFiles and FtpUserName fills ftpUsername.
                EXPECT_EQ(l.folderVideoFiles, QStringLiteral("/v"));
                EXPECT_EQ(l.folderImageFiles, QStringLiteral("/i"));
                EXPECT_EQ(l.emailSmtpServer, QStringLiteral("s"));
                EXPECT_EQ(l.emailSmtpLogin, QStringLiteral("l"));
                EXPECT_EQ(l.emailSmtpPassword, QStringLiteral("p"));
                EXPECT_EQ(l.emailFrom, QStringLiteral("f"));
                EXPECT_EQ(l.ftpUsername, QStringLiteral("u"));
                EXPECT_EQ(l.defaultCodec, QStringLiteral("c"));
                EXPECT_EQ(l.ftpTransferMode, 1);
            }},
    };
    for (const Case &c : cases) {
        // Labels any failure with the case's why text, since all cases share one test body.
        SCOPED_TRACE(c.why);
        StationConfig list;
        // The elements sit directly under the root, so readList sees general settings and no
        // camera.
        readList(list, QStringLiteral("<CameraConfigList>%1</CameraConfigList>").arg(QString::fromUtf8(c.elements)));
        c.check(list);
    }
}

TEST(CameraConfig, CameraFallbacks)
{
    struct Case {
        const char *why;
        const char *elements;
        int left, top, width, height, sensitivity;
        CameraMode mode;
    };
    // Worked example: in the first case CameraID 3 is read first, so the unreadable WindowLeft and
    // empty WindowTop both become 10 × 3 = 30. In the second case the ID comes after WindowLeft,
    // whose fallback therefore gives 0, while the readable WindowTop 7 is kept. Absent elements
    // keep the new-record 10, 10, 340, 260, a width like 1.5 is unreadable, CameraMode 3 maps to
    // ContinuousRecording and 9 to Off.
    const Case cases[] = {
        {"window position falls back to 10 x the ID read before it",
            "<CameraID>3</CameraID><WindowLeft>left</WindowLeft><WindowTop></WindowTop>", 30, 30, 340, 260, 0,
            CameraMode::Off},
        {"an ID read later does not count",
            "<WindowLeft>left</WindowLeft><CameraID>3</CameraID><WindowTop>7</WindowTop>", 0, 7, 340, 260, 0,
            CameraMode::Off},
        {"window size falls back to the new-record size",
            "<WindowWidth>wide</WindowWidth><WindowHeight>1.5</WindowHeight>", 10, 10, 340, 260, 0, CameraMode::Off},
        {"sensitivity from the file is not clamped; the mode is its ordinal",
            "<MotionSensitivity>42</MotionSensitivity><CameraMode>3</CameraMode>", 10, 10, 340, 260, 42,
            CameraMode::ContinuousRecording},
        {"an unknown mode reads as off", "<CameraMode>9</CameraMode>", 10, 10, 340, 260, 0, CameraMode::Off},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        StationConfig list;
        readList(list,
            QStringLiteral("<CameraConfigList><CameraConfig>%1</CameraConfig></CameraConfigList>")
                .arg(QString::fromUtf8(c.elements)));
        // ASSERT stops the case before cameraAt(0) is dereferenced when no camera record was read.
        ASSERT_EQ(list.itemCount(), 1);
        const CameraConfig &cam = *list.cameraAt(0);
        EXPECT_EQ(cam.windowLeft, c.left);
        EXPECT_EQ(cam.windowTop, c.top);
        EXPECT_EQ(cam.windowWidth, c.width);
        EXPECT_EQ(cam.windowHeight, c.height);
        EXPECT_EQ(cam.motionSensitivity(), c.sensitivity);
        EXPECT_EQ(cam.cameraMode, c.mode);
    }
}

TEST(CameraConfig, NewRecordDefaultsAndClamps)
{
    CameraConfig a, b;
    // Expects a braced, upper-case hexadecimal GUID in 8-4-4-4-12 groups. Two records made one
    // after the other must get different GUIDs.
    const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(a.guid).hasMatch()) << a.guid.toStdString();
    EXPECT_NE(a.guid, b.guid);
    // A new record already carries config-post and pan-tilt sub-records with their own defaults:
    // stream path /VIDEO.CGI and pan-tilt inactive.
    EXPECT_EQ(a.configPost().configStream, QStringLiteral("/VIDEO.CGI"));
    EXPECT_FALSE(a.panTilt().panTiltActive);

    struct Clamp {
        int set, stored;
    };
    // The setters clamp to 1..9: -5 and 0 store 1, 10 stores 9, and 1, 5 and 9 pass through. The
    // camera and the list default share these bounds, while values read from a file skip the
    // clamp.
    const Clamp clamps[] = {{-5, 1}, {0, 1}, {1, 1}, {5, 5}, {9, 9}, {10, 9}};
    StationConfig list;
    for (const Clamp &c : clamps) {
        a.setMotionSensitivity(c.set);
        EXPECT_EQ(a.motionSensitivity(), c.stored) << c.set;
        list.setDefaultMotionSensitivity(c.set);
        EXPECT_EQ(list.defaultMotionSensitivity(), c.stored) << c.set;
    }

    // cameraModeText gives the display text for each of the four modes.
    EXPECT_EQ(cameraModeText(CameraMode::Off), QStringLiteral("Off"));
    EXPECT_EQ(cameraModeText(CameraMode::Live), QStringLiteral("Live View"));
    EXPECT_EQ(cameraModeText(CameraMode::MotionRecording), QStringLiteral("Live View and Motion Recording"));
    EXPECT_EQ(cameraModeText(CameraMode::ContinuousRecording), QStringLiteral("Live View and Continuous Recording"));
}

TEST(StationConfig, NewCameraStopsAtSixteen)
{
    StationConfig list;
    // Fifteen records come first, and each one must be created.
    for (int i = 0; i < 15; ++i)
        ASSERT_NE(list.newCamera(), nullptr);
    CameraConfig *sixteenth = list.newCamera();
    ASSERT_NE(sixteenth, nullptr);
    // The sixteenth record gets ID 16 and a window position of 10 × 16 = 160 on both axes, and it
    // sits at index 15.
    EXPECT_EQ(sixteenth->cameraId, 16);
    EXPECT_EQ(sixteenth->windowLeft, 160);
    EXPECT_EQ(sixteenth->windowTop, 160);
    EXPECT_EQ(list.cameraAt(15), sixteenth);
    // A further newCamera returns nullptr and adds nothing, so the count stays 16.
    EXPECT_EQ(list.newCamera(), nullptr);
    EXPECT_EQ(list.itemCount(), 16);

    // A file with more cameras than that is still read whole.
    list.addCamera(new CameraConfig);
    // addCamera has no limit and counts even a null pointer, so the list reaches 17 items past the
    // newCamera limit.
    list.addCamera(nullptr);
    ASSERT_EQ(list.itemCount(), 17);
    StationConfig copy;
    // assignFrom copies all 17 items, and the full copy also refuses a new record.
    copy.assignFrom(list);
    EXPECT_EQ(copy.itemCount(), 17);
    EXPECT_EQ(copy.newCamera(), nullptr);
}

TEST(StationConfig, MoveCameraExchangesAndRenumbers)
{
    struct Case {
        const char *why;
        MoveDirection direction;
        int index;
        int result;
        const char *order; // locations after the move
    };
    // The result is the index where the camera ends up. A move past either end, or with an index
    // outside 0..2, returns the index unchanged and keeps the order ABC.
    const Case cases[] = {
        {"up at the top moves nothing", MoveDirection::Up, 0, 0, "ABC"},
        {"down at the bottom moves nothing", MoveDirection::Down, 2, 2, "ABC"},
        {"up", MoveDirection::Up, 2, 1, "ACB"},
        {"down", MoveDirection::Down, 0, 1, "BAC"},
        {"outside the list moves nothing", MoveDirection::Up, 3, 3, "ABC"},
        {"negative index moves nothing", MoveDirection::Down, -1, -1, "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        StationConfig list;
        for (const char *location : {"A", "B", "C"}) {
            CameraConfig *cam = list.newCamera();
            cam->cameraLocation = QString::fromLatin1(location);
            cam->cameraId = 7; // scrambled: every move renumbers
        }
        // The loop below checks IDs 1..n for every case, including those that move nothing, so
        // renumbering happens whatever the outcome.
        EXPECT_EQ(list.moveCamera(c.direction, c.index), c.result);
        QString order;
        for (int i = 0; i < list.itemCount(); ++i) {
            order += list.cameraAt(i)->cameraLocation;
            EXPECT_EQ(list.cameraAt(i)->cameraId, i + 1);
        }
        EXPECT_EQ(order, QString::fromLatin1(c.order));
    }
}

TEST(StationConfig, LookupsAndSettingsCopy)
{
    StationConfig list;
    CameraConfig *door = list.newCamera();
    door->cameraLocation = QStringLiteral("Door");
    CameraConfig *yard = list.newCamera();
    yard->cameraLocation = QStringLiteral("Yard");

    EXPECT_FALSE(list.locationInUse(door, QStringLiteral("Door"))) << "the record itself does not count";
    EXPECT_TRUE(list.locationInUse(yard, QStringLiteral("Door")));
    // With nullptr no record is excluded, so any record with that exact location counts.
    EXPECT_TRUE(list.locationInUse(nullptr, QStringLiteral("Door")));
    EXPECT_FALSE(list.locationInUse(yard, QStringLiteral("door"))) << "letter case counts";

    // GUID lookup is exact: the lower-cased GUID finds nothing, and an empty string matches no
    // record.
    EXPECT_EQ(list.findCameraByGuid(yard->guid), yard);
    EXPECT_EQ(list.findCameraByGuid(yard->guid.toLower()), nullptr);
    EXPECT_EQ(list.findCameraByGuid(QString()), nullptr);

    // getLocations replaces the stale entry instead of appending, and returns the count. Given a
    // null list it returns 0.
    QStringList locations{QStringLiteral("stale")};
    EXPECT_EQ(list.getLocations(&locations), 2);
    EXPECT_EQ(locations, (QStringList{QStringLiteral("Door"), QStringLiteral("Yard")}));
    EXPECT_EQ(list.getLocations(nullptr), 0);

    // removeItem returns 0 here, door's index. Yard keeps ID 2, and index 1 is now out of range,
    // so it reads as nullptr.
    EXPECT_EQ(list.removeItem(door), 0);
    EXPECT_EQ(list.itemCount(), 1);
    EXPECT_EQ(list.cameraAt(0)->cameraId, 2) << "removing does not renumber";
    EXPECT_EQ(list.cameraAt(1), nullptr);

    StationConfig other;
    other.folderVideoFiles = QStringLiteral("/videos");
    other.emailSmtpPassword = QStringLiteral("pw");
    other.folderImageFileLimit = 9;
    other.defaultLocationOverlay = false;
    // readList leaves settings that are absent from the text as they were, so /videos, pw, 9 and
    // false survive it alongside the three cameras it reads.
    readList(other,
        QStringLiteral("<CameraConfigList><DefMotionSensitivity>0</DefMotionSensitivity>"
                       "<FtpTransferMode>1</FtpTransferMode><CameraConfig/><CameraConfig/>"
                       "<CameraConfig/></CameraConfigList>"));
    // Only the general settings are copied, including those set outside the file; list keeps its
    // single camera.
    list.assignSettings(other);
    EXPECT_EQ(list.itemCount(), 1) << "cameras are not touched";
    EXPECT_EQ(list.folderVideoFiles, QStringLiteral("/videos"));
    EXPECT_EQ(list.emailSmtpPassword, QStringLiteral("pw"));
    EXPECT_EQ(list.folderImageFileLimit, 9);
    EXPECT_FALSE(list.defaultLocationOverlay);
    EXPECT_EQ(list.ftpTransferMode, 1);
    EXPECT_EQ(list.defaultMotionSensitivity(), 0) << "copied as held, not through the clamp";
}

TEST(FontSpec, ReadingAndWriting)
{
    struct Case {
        const char *text;
        const char *name;
        int size;
        uint32_t color;
        const char *written;
    };
    // Font text is name:size:colour, and each missing or unreadable part falls back on its own to
    // Arial, 8 or black. Colours are read as cl names in any case, as $ hex, or as decimal, as in
    // 16711680 = 0xFF0000, which is written back as clBlue. They are written as a cl name where
    // one exists and otherwise as $ hex. Underscores in the name become spaces, a padded size is
    // unreadable and a fourth part is ignored.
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
        const FontSpec font = parseFontSpec(QString::fromUtf8(c.text));
        EXPECT_EQ(font.name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(font.size, c.size) << c.text;
        EXPECT_EQ(font.color, c.color) << c.text;
        EXPECT_EQ(formatFontSpec(font), QString::fromUtf8(c.written)) << c.text;
    }

    // Colours are held with red in the lowest byte, so 0x0000FF converts to red, and QColor(0xA6,
    // 0xCA, 0xF0) packs to 0xF0CAA6, whose name is clSkyBlue.
    const QColor red = fontColorToQColor(0x0000FF);
    EXPECT_EQ(red, QColor(255, 0, 0)) << "the lowest byte is red";
    EXPECT_EQ(qColorToFontColor(QColor(0xA6, 0xCA, 0xF0)), 0xF0CAA6u);
    EXPECT_EQ(colorToText(qColorToFontColor(QColor(0xA6, 0xCA, 0xF0))), QStringLiteral("clSkyBlue"));
}

TEST(CameraConfig, IsEqualComparesOnlyTheCameraSettings)
{
    CameraConfig base;
    base.cameraLocation = QStringLiteral("Door");
    base.httpAddress = QStringLiteral("10.0.0.1");
    base.setMotionSensitivity(5);

    struct Change {
        const char *field;
        bool equal;
        std::function<void(CameraConfig &)> apply;
    };
    // Entries marked true change placement, identity, state, recording timing, pan position or the
    // sub-records, which isEqual ignores. Each false entry changes a setting isEqual must notice,
    // and the location is compared with letter case.
    const Change changes[] = {
        {"WindowLeft", true, [](CameraConfig &c) { c.windowLeft += 1; }},
        {"WindowWidth", true, [](CameraConfig &c) { c.windowWidth += 1; }},
        {"GUID", true, [](CameraConfig &c) { c.guid = CameraConfig::newGuid(); }},
        {"CameraMode", true, [](CameraConfig &c) { c.cameraMode = CameraMode::Live; }},
        {"CameraStateOn", true, [](CameraConfig &c) { c.cameraStateOn = true; }},
        {"RecBeforeMotion", true, [](CameraConfig &c) { c.recBeforeMotion = 3; }},
        {"PanTiltX", true, [](CameraConfig &c) { c.panTiltX = 3; }},
        {"ConfigPost", true, [](CameraConfig &c) { c.configPost().configStream = QStringLiteral("/x"); }},
        {"PanTilt", true, [](CameraConfig &c) { c.panTilt().panTiltActive = true; }},
        {"CameraLocation letter case", false, [](CameraConfig &c) { c.cameraLocation = QStringLiteral("door"); }},
        {"HTTPAddress", false, [](CameraConfig &c) { c.httpAddress = QStringLiteral("10.0.0.2"); }},
        {"CameraPassword", false, [](CameraConfig &c) { c.cameraPassword = QStringLiteral("p"); }},
        {"CameraUsername", false, [](CameraConfig &c) { c.cameraUsername = QStringLiteral("u"); }},
        {"CameraID", false, [](CameraConfig &c) { c.cameraId = 2; }},
        {"MotionSensitivity", false, [](CameraConfig &c) { c.setMotionSensitivity(6); }},
        {"FrameRate", false, [](CameraConfig &c) { c.frameRate = 15; }},
        {"CameraResolution", false, [](CameraConfig &c) { c.cameraResolution = 1; }},
        {"CameraModel", false, [](CameraConfig &c) { c.cameraModel = QStringLiteral("m"); }},
        {"CameraCodec", false, [](CameraConfig &c) { c.cameraCodec = QStringLiteral("c"); }},
        {"CameraName", false, [](CameraConfig &c) { c.cameraName = QStringLiteral("n"); }},
        {"CameraOverlayFont", false, [](CameraConfig &c) { c.cameraOverlayFont = QStringLiteral("f"); }},
        {"CameraDateTimeOverlay", false, [](CameraConfig &c) { c.cameraDateTimeOverlay = true; }},
        {"CameraLocationOverlay", false, [](CameraConfig &c) { c.cameraLocationOverlay = true; }},
        {"CameraShadowOverlay", false, [](CameraConfig &c) { c.cameraShadowOverlay = true; }},
        {"ImgStretch", false, [](CameraConfig &c) { c.stretchPicture = true; }},
        {"UseProxy", false, [](CameraConfig &c) { c.useProxy = true; }},
    };
    for (const Change &change : changes) {
        CameraConfig other;
        // assignFrom must copy every compared field, or the ASSERT fails before any change is
        // applied.
        other.assignFrom(base);
        ASSERT_TRUE(other.isEqual(base));
        change.apply(other);
        EXPECT_EQ(other.isEqual(base), change.equal) << change.field;
        // Both directions are checked, so isEqual has to be symmetric for every field.
        EXPECT_EQ(base.isEqual(other), change.equal) << change.field;
    }
}

TEST(StationConfig, AwkwardCamerasComeBackInTheirWrittenForm)
{
    StationConfig list;
    list.emailRecipients = QStringLiteral("a@b.c; \"Boss\" <boss@b.c>");
    list.ftpPassword = QStringLiteral("p&ss<>\"'");
    // Markup characters, an already-escaped entity, CR LF and lone CR breaks, and non-ASCII
    // letters are placed in every string field of a record and its sub-records.
    const QStringList awkward = {QStringLiteral("Tom & Jerry"), QStringLiteral("<script>"),
        QStringLiteral("\"quoted\" 'single'"), QStringLiteral("&amp;"), QStringLiteral("line\r\nbreak\rcr"),
        QStringLiteral("Zürich – 東京 🎥")};
    for (const QString &text : awkward) {
        CameraConfig *cam = list.newCamera();
        cam->cameraLocation = text;
        cam->cameraPassword = text;
        cam->cameraName = text;
        cam->httpAddress = text;
        cam->cameraOverlayFont = text;
        cam->configPost().configSave = text;
        cam->panTilt().panTiltUrl = text;
        cam->cameraDateTimeOverlay = true;
        cam->useProxy = true;
        cam->cameraStateOn = true;
        cam->cameraMode = CameraMode::MotionRecording;
        cam->panTiltX = -4;
        cam->panTilt().panTiltActive = true;
        cam->configPost().configProcess = 0;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cams.xml"));
    const QByteArray first = saved(list, path);
    // & is written as &amp;, so the text &amp; becomes &amp;amp;. Each CR becomes &#xD; while LF
    // stays literal, which lets the CR survive the reload.
    EXPECT_TRUE(first.contains("<CameraLocation>Tom &amp; Jerry</CameraLocation>"));
    EXPECT_TRUE(first.contains("<CameraLocation>&amp;amp;</CameraLocation>"));
    EXPECT_TRUE(first.contains("<CameraLocation>line&#xD;\nbreak&#xD;cr</CameraLocation>"));
    // Booleans use two written forms here: -1 for CameraDateTimeOverlay and UseProxy, and True for
    // CameraStateOn. The mode is written as its ordinal, 2 for MotionRecording.
    EXPECT_TRUE(first.contains("<CameraDateTimeOverlay>-1</CameraDateTimeOverlay>"));
    EXPECT_TRUE(first.contains("<CameraStateOn>True</CameraStateOn><CameraMode>2</CameraMode>"));
    EXPECT_TRUE(first.contains("<UseProxy>-1</UseProxy><PanTiltX>-4</PanTiltX>"));
    // Non-ASCII text is written as raw UTF-8 bytes, not as character references.
    EXPECT_TRUE(first.contains(QStringLiteral("Zürich – 東京 🎥").toUtf8()));

    StationConfig loaded;
    // An empty log means the file loaded without anything to report.
    ASSERT_EQ(loaded.loadConfiguration(path), QString());
    ASSERT_EQ(loaded.itemCount(), awkward.size());
    for (int i = 0; i < awkward.size(); ++i) {
        const CameraConfig &cam = *loaded.cameraAt(i);
        EXPECT_EQ(cam.cameraLocation, awkward.at(i));
        EXPECT_EQ(cam.cameraPassword, awkward.at(i));
        EXPECT_EQ(cam.configPost().configSave, awkward.at(i));
        EXPECT_EQ(cam.panTilt().panTiltUrl, awkward.at(i));
        // The GUID must survive the round trip even though isEqual ignores it.
        EXPECT_EQ(cam.guid, list.cameraAt(i)->guid);
        EXPECT_TRUE(cam.isEqual(*list.cameraAt(i)));
    }
    EXPECT_EQ(loaded.ftpPassword, list.ftpPassword);
    // Saving the reloaded list must give the first file's bytes exactly.
    EXPECT_EQ(saved(loaded, dir.filePath(QStringLiteral("again.xml"))), first);

    // The working copy of the options dialog is made the same way.
    StationConfig copy;
    copy.assignFrom(list);
    EXPECT_EQ(saved(copy, dir.filePath(QStringLiteral("copy.xml"))), first);
}

TEST(ConfigurationFile, WrittenAtomicallyForTheOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station/uoculant.xml"));
    StationConfig list;
    // The station folder does not exist yet; the save must create it and give the file mode 0600.
    list.saveConfiguration(path);
    EXPECT_EQ(modeOf(path), 0600u);

    // An existing file readable by everyone is replaced by an owner-only one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    list.newCamera()->cameraPassword = QStringLiteral("secret");
    list.saveConfiguration(path);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(testsupport::readFile(path).contains("<CameraPassword>secret</CameraPassword>"));
    EXPECT_EQ(entriesOf(dir.filePath(QStringLiteral("station"))), QStringList{QStringLiteral("uoculant.xml")})
        << "no temporary file stays behind";
}

TEST(ConfigurationFile, UnreadableFileIsKeptAsideBeforeAnySave)
{
    struct Case {
        const char *why;
        QByteArray text;
    };
    // Each case writes its text, loads it, saves, then loads a second broken file within the same
    // second.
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

        StationConfig list;
        // Loading must leave no cameras and return a log, and the log must not repeat the file's
        // content, which here includes password elements.
        const QString log = list.loadConfiguration(path);
        EXPECT_EQ(list.itemCount(), 0);
        EXPECT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));

        // The original was renamed rather than copied: the folder holds only the kept file, with
        // an 8-digit and a 6-digit stamp after unreadable-.
        const QStringList entries = entriesOf(dir.path());
        ASSERT_EQ(entries.size(), 1) << entries.join(QLatin1Char(' ')).toStdString();
        const QString kept = entries.first();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^uoculant\\.xml\\.unreadable-\\d{8}-\\d{6}$")).match(kept).hasMatch())
            << kept.toStdString();
        // The log names the kept file by its full path.
        EXPECT_TRUE(log.contains(dir.filePath(kept))) << log.toStdString();

        // A save after that writes a fresh new-list file and leaves the kept file's bytes as they
        // were.
        list.saveConfiguration(path);
        EXPECT_EQ(testsupport::readFile(dir.filePath(kept)), c.text) << "the kept file is never touched";
        EXPECT_EQ(testsupport::readFile(path), QByteArray(kNewListText));

        // A second unreadable file within the same second gets a name of its own.
        testsupport::writeFile(path, "<broken");
        // The second broken file is moved aside under its own name, so the folder then holds two
        // kept files and no uoculant.xml.
        EXPECT_FALSE(list.loadConfiguration(path).isEmpty());
        EXPECT_EQ(entriesOf(dir.path()).size(), 2);
    }
}

TEST(ConfigurationFile, MissingOrGoodFileNeedsNoLogLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uoculant.xml"));
    StationConfig list;
    // A missing file loads with an empty log and creates nothing in the folder.
    EXPECT_EQ(list.loadConfiguration(path), QString());
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());

    // A file that wraps the configuration one level down is still ours.
    testsupport::writeFile(path, "<Backup><CameraConfigList><FtpHost>h</FtpHost></CameraConfigList></Backup>");
    // The configuration found one level below an outer root still loads its settings, and nothing
    // is kept aside.
    EXPECT_EQ(list.loadConfiguration(path), QString());
    EXPECT_EQ(list.ftpHost, QStringLiteral("h"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("uoculant.xml")});
}

TEST(ConfigurationFile, FileThatCannotBeKeptAsideIsNeverOverwritten)
{
    // Permission bits are the whole setup here, so the test cannot run as root.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/uoculant.xml");
    testsupport::writeFile(path, "<CameraConfigList><broken");
    // Unreadable, in a folder where nothing can be renamed.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    // The file is write-only for its owner, so it cannot be read, and the folder lacks write
    // permission, so it cannot be renamed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    StationConfig list;
    // The rename fails, yet the load still reports, naming the file's path.
    const QString log = list.loadConfiguration(path);
    EXPECT_TRUE(log.contains(path)) << log.toStdString();
    // The folder opens again, but the file was never moved aside: a save must
    // keep it first.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // With the folder writable again, the save first moves the unreadable file aside and then
    // writes, so the folder ends with two entries.
    list.saveConfiguration(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList entries = entriesOf(folder);
    EXPECT_EQ(entries.size(), 2) << entries.join(QLatin1Char(' ')).toStdString();
    for (const QString &entry : entries) {
        if (entry != QStringLiteral("uoculant.xml")) {
            // The kept file still has the write-only mode given above, so it is made readable
            // before its bytes are compared.
            QFile::setPermissions(folder + QLatin1Char('/') + entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(
                testsupport::readFile(folder + QLatin1Char('/') + entry), QByteArray("<CameraConfigList><broken"));
        }
    }

    // When keeping still fails, the save fails rather than destroy the file.
    StationConfig again;
    testsupport::writeFile(path, "<broken");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(again.loadConfiguration(path).isEmpty());
    // The locked folder stops the move aside, so the save throws XmlWriteError instead of writing
    // over the file, whose bytes are checked after the folder is reopened.
    EXPECT_THROW(again.saveConfiguration(path), XmlWriteError);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("<broken"));
}
