/*
 * Converts camera mode names, overlay font text and colours, and reads and writes one camera and
 * the camera list, with its general settings, as XML. The list is also loaded and saved as the
 * configuration file. TCameraConfig and TCameraConfigList each write their elements one by one in
 * GetAsXML and match element names in SetAsXML, so a new field must be added to both, and to
 * IsEqual if it should count. m_pendingKeep links LoadConfiguration to SaveConfiguration, so
 * saving over an unreadable file first moves it aside and throws if that fails.
 */
#include "config/vs_uCameraConfig.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <array>

// ---- camera mode ----

QString CameraModeText(TCameraMode mode)
{
    switch (mode) {
    case cmOff: return QStringLiteral("Off");
    case cmLiveView: return QStringLiteral("Live View");
    case cmMotionRecording: return QStringLiteral("Live View and Motion Recording");
    case cmContinuousRecording: return QStringLiteral("Live View and Continuous Recording");
    }
    // Reached only for a value outside the four enumerators; such a value is named Off.
    return QStringLiteral("Off");
}

// ---- font specification ----

namespace {

// Pairs a colour identifier with its value; ColorToText and TextToColor both scan kNamedColors,
// which is made of these.
struct NamedColor {
    const char *name;
    uint32_t value; // 00BBGGRR
};

// Each value occurs once, so a colour written by name reads back to the same number. Reading
// accepts any letter case, and writing uses this spelling.
constexpr std::array<NamedColor, 20> kNamedColors = {{
    {"clBlack", 0x000000},     {"clMaroon", 0x000080}, {"clGreen", 0x008000},  {"clOlive", 0x008080},
    {"clNavy", 0x800000},      {"clPurple", 0x800080}, {"clTeal", 0x808000},   {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},    {"clRed", 0x0000FF},    {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
}};

// Takes its argument by value, so replace works on a copy.
QString underscoresToSpaces(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

// The writer's boolean form of the fields that use "-1" and "0".
QString numericBool(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

} // namespace

// A value not in the table becomes "$" plus 8 upper-case hex digits: 0x123456 gives "$00123456".
QString ColorToText(uint32_t color)
{
    for (const NamedColor &named : kNamedColors)
        if (named.value == color)
            return QString::fromLatin1(named.name);
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

// Names are tried before numbers. On failure the output is left untouched and false is returned.
bool TextToColor(const QString &text, uint32_t &color)
{
    for (const NamedColor &named : kNamedColors) {
        if (text.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
            color = named.value;
            return true;
        }
    }
    int32_t value = 0;
    if (!TXmlData::TryTextToInt(text, value))
        return false;
    // A negative number keeps its bit pattern, so -1 becomes 0xFFFFFFFF.
    color = static_cast<uint32_t>(value);
    return true;
}

// The lowest byte is red, then green, then blue, and the top byte is dropped. Example: 0x00FFFF
// (clYellow) gives red 255, green 255, blue 0.
QColor FontColorToQColor(uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

// Alpha is dropped and the top byte is zero, so any colour with a zero top byte comes back
// unchanged after a trip through FontColorToQColor.
uint32_t QColorToFontColor(const QColor &color)
{
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
           (static_cast<uint32_t>(color.blue()) << 16);
}

// Trace: "Times New Roman:10:clRed" becomes "Times_New_Roman:10:clRed" and splits into three
// parts, giving name "Times New Roman", size 10 and colour 0x0000FF. "Arial" alone keeps size 8
// and black, and parts after the third are ignored.
TFontSpec ParseFontSpec(const QString &text)
{
    TFontSpec font;
    QString spaced = text;
    // Spaces travel as "_" so a split cannot lose them; "_" in a stored name
    // therefore reads back as a space.
    const QStringList parts = spaced.replace(QLatin1Char(' '), QLatin1Char('_')).split(QLatin1Char(':'));
    // Empty text keeps every default. Any other text gives at least one part, since split always
    // returns one or more.
    if (text.isEmpty())
        return font;
    if (parts.size() > 0)
        font.Name = underscoresToSpaces(parts.at(0));
    if (parts.size() > 1)
        font.Size = TXmlData::TextToInt(underscoresToSpaces(parts.at(1)), 8);
    if (parts.size() > 2) {
        uint32_t color = 0;
        // An unreadable colour gives black, the same as the default, rather than keeping an
        // earlier value.
        font.Color = TextToColor(underscoresToSpaces(parts.at(2)), color) ? color : 0x000000;
    }
    return font;
}

// Spaces in the name are written unchanged, and ParseFontSpec's underscore step keeps them intact
// on reading. Example: Arial, 8, 0x00FFFF gives "Arial:8:clYellow".
QString FormatFontSpec(const TFontSpec &font)
{
    return font.Name + QLatin1Char(':') + QString::number(font.Size) + QLatin1Char(':') + ColorToText(font.Color);
}

// ---- one camera ----

TCameraConfig::TCameraConfig() : GUID(NewGUID()) {}

// Gives a new random identifier in upper case with braces; the constructor makes one for each
// camera.
QString TCameraConfig::NewGUID() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

namespace {
// Examples: 0 and -3 give 1, 12 gives 9, and 5 stays 5. Both the camera setter and the list's
// default setter use it.
int32_t clampSensitivity(int32_t value) { return value <= 0 ? 1 : (value > 9 ? 9 : value); }
} // namespace

// Only the setters clamp; SetAsXML stores the file value directly.
void TCameraConfig::SetMotionSensitivity(int32_t value) { m_MotionSensitivity = clampSensitivity(value); }

// Window size and position, CameraStateOn, CameraMode, RecBeforeMotion, RecAfterMotion, GUID,
// PanTiltX, PanTiltY and the two nested records are left out. Two cameras that differ only there
// count as equal.
bool TCameraConfig::IsEqual(const TCameraConfig &o) const
{
    return CameraDateTimeOverlay == o.CameraDateTimeOverlay && CameraLocationOverlay == o.CameraLocationOverlay &&
           CameraID == o.CameraID && CameraPassword == o.CameraPassword && CameraUsername == o.CameraUsername &&
           CameraLocation == o.CameraLocation && CameraOverlayFont == o.CameraOverlayFont &&
           CameraModel == o.CameraModel && CameraCodec == o.CameraCodec && CameraName == o.CameraName &&
           FrameRate == o.FrameRate && HTTPAddress == o.HTTPAddress &&
           m_MotionSensitivity == o.m_MotionSensitivity && ImgStretch == o.ImgStretch &&
           CameraShadowOverlay == o.CameraShadowOverlay && CameraResolution == o.CameraResolution &&
           UseProxy == o.UseProxy;
}

// Writes the elements in a fixed order. SetAsXML does not depend on that order, except that the
// window position defaults use whatever CameraID has already been read.
pugi::xml_node TCameraConfig::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("CameraConfig", {});
    AddElement("CameraName", CameraName, root);
    AddIntElement("CameraID", CameraID, root);
    AddElement("CameraModel", CameraModel, root);
    AddElement("CameraLocation", CameraLocation, root);
    AddElement("CameraUsername", CameraUsername, root);
    AddElement("CameraPassword", CameraPassword, root);
    AddElement("CameraCodec", CameraCodec, root);
    // CameraStateOn uses AddBoolElement, while the overlays, ImgStretch and UseProxy use
    // numericBool; each element keeps the form shown here.
    AddBoolElement("CameraStateOn", CameraStateOn, root);
    AddIntElement("CameraMode", CameraMode, root);
    AddElement("CameraDateTimeOverlay", numericBool(CameraDateTimeOverlay), root);
    AddElement("CameraLocationOverlay", numericBool(CameraLocationOverlay), root);
    AddElement("CameraOverlayFont", CameraOverlayFont, root);
    AddElement("HTTPAddress", HTTPAddress, root);
    AddIntElement("FrameRate", FrameRate, root);
    AddIntElement("MotionSensitivity", m_MotionSensitivity, root);
    AddIntElement("WindowHeight", WindowHeight, root);
    AddIntElement("WindowWidth", WindowWidth, root);
    AddIntElement("WindowLeft", WindowLeft, root);
    AddIntElement("WindowTop", WindowTop, root);
    AddElement("ImgStretch", numericBool(ImgStretch), root);
    AddElement("CameraShadowOverlay", numericBool(CameraShadowOverlay), root);
    AddIntElement("RecBeforeMotion", RecBeforeMotion, root);
    AddIntElement("RecAfterMotion", RecAfterMotion, root);
    AddIntElement("CameraResolution", CameraResolution, root);
    AddElement("GUID", GUID, root);
    AddElement("UseProxy", numericBool(UseProxy), root);
    AddIntElement("PanTiltX", PanTiltX, root);
    AddIntElement("PanTiltY", PanTiltY, root);
    // The two nested records go last, each built by its own GetAsXML and placed under root.
    ImportElement(m_ConfigPost.GetAsXML(), root);
    ImportElement(m_PanTilt.GetAsXML(), root);
    return root;
}

// The base step runs first. Then each child of the CameraConfig element is matched by name:
// unknown names are skipped, and a missing element leaves its member as it was.
void TCameraConfig::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    ReadElements(element, "CameraConfig", [this](std::string_view name, pugi::xml_node child, const QString &text) {
        if (name == "CameraName") {
            CameraName = text;
        } else if (name == "CameraID") {
            // Unreadable text gives 0, the fallback passed as the second argument.
            CameraID = TextToInt(text, 0);
        } else if (name == "CameraModel") {
            CameraModel = text;
        } else if (name == "CameraLocation") {
            CameraLocation = text;
        } else if (name == "CameraUsername") {
            CameraUsername = text;
        } else if (name == "CameraPassword") {
            CameraPassword = text;
        } else if (name == "CameraCodec") {
            CameraCodec = text;
        } else if (name == "CameraStateOn") {
            CameraStateOn = TextToBool(text, false);
        } else if (name == "CameraMode") {
            // Only the four known modes can be held; anything else is off.
            const int32_t mode = TextToInt(text, 0);
            // Any value above cmContinuousRecording or below cmOff is stored as cmOff rather than
            // cast into the enum.
            CameraMode = (mode >= cmOff && mode <= cmContinuousRecording) ? static_cast<TCameraMode>(mode) : cmOff;
        } else if (name == "CameraDateTimeOverlay") {
            CameraDateTimeOverlay = TextToBool(text, false);
        } else if (name == "CameraLocationOverlay") {
            CameraLocationOverlay = TextToBool(text, false);
        } else if (name == "CameraOverlayFont") {
            CameraOverlayFont = text;
        } else if (name == "HTTPAddress") {
            HTTPAddress = text;
        } else if (name == "FrameRate") {
            FrameRate = TextToInt(text, 0);
        } else if (name == "MotionSensitivity") {
            // Stored without clamping, so a file value of 0 stays 0 even though
            // SetMotionSensitivity would make it 1.
            m_MotionSensitivity = TextToInt(text, 0);
        } else if (name == "WindowHeight") {
            WindowHeight = TextToInt(text, 260);
        } else if (name == "WindowWidth") {
            WindowWidth = TextToInt(text, 340);
        } else if (name == "WindowLeft") {
            // Uses the CameraID read so far: with CameraID 3 earlier in the element, unreadable
            // text gives 30. If WindowLeft comes first, the ID held before reading is used.
            WindowLeft = TextToInt(text, 10 * CameraID);
        } else if (name == "WindowTop") {
            WindowTop = TextToInt(text, 10 * CameraID);
        } else if (name == "ImgStretch") {
            ImgStretch = TextToBool(text, false);
        } else if (name == "CameraShadowOverlay") {
            CameraShadowOverlay = TextToBool(text, false);
        } else if (name == "RecBeforeMotion") {
            RecBeforeMotion = TextToInt(text, 0);
        } else if (name == "RecAfterMotion") {
            RecAfterMotion = TextToInt(text, 0);
        } else if (name == "CameraResolution") {
            CameraResolution = TextToInt(text, 0);
        } else if (name == "GUID") {
            GUID = text;
        } else if (name == "UseProxy") {
            UseProxy = TextToBool(text, false);
        } else if (name == "PanTiltX") {
            PanTiltX = TextToInt(text, 0);
        } else if (name == "PanTiltY") {
            PanTiltY = TextToInt(text, 0);
        } else if (name == "ConfigPost") {
            // Nested records are given their own element node rather than its text.
            m_ConfigPost.SetAsXML(child);
        } else if (name == "PanTilt") {
            m_PanTilt.SetAsXML(child);
        }
    });
}

// ---- general settings ----

void TCameraConfigSettings::SetDefaultMotionSensitivity(int32_t value)
{
    // Applies the same 1..9 clamp as a camera's own sensitivity.
    m_DefaultMotionSensitivity = clampSensitivity(value);
}

// ---- the list ----

void TCameraConfigList::AddCamera(TCameraConfig *camera)
{
    // A null pointer is ignored; any other camera is appended.
    if (camera)
        AddItem(camera);
}

// Example: with two cameras the new one gets ID 3 and window position 30, 30. At MaxCameras
// nothing is allocated and null comes back.
TCameraConfig *TCameraConfigList::NewCamera()
{
    if (ItemCount() >= MaxCameras)
        return nullptr;
    auto *camera = new TCameraConfig;
    camera->CameraID = ItemCount() + 1;
    camera->WindowLeft = 10 * camera->CameraID;
    camera->WindowTop = 10 * camera->CameraID;
    AddItem(camera);
    return camera;
}

// Example: mdDown at index 1 of four cameras swaps entries 1 and 2 and returns 2. mdUp at 0, or
// any out-of-range index, swaps nothing and returns the index as given.
int TCameraConfigList::MoveCamera(TMoveDirection direction, int index)
{
    int result = index;
    if (direction == mdUp && index > 0 && index < ItemCount()) {
        ExchangeItems(index, index - 1);
        result = index - 1;
    } else if (direction == mdDown && index >= 0 && index < ItemCount() - 1) {
        ExchangeItems(index, index + 1);
        result = index + 1;
    }
    // Renumbering runs whether or not anything moved, so IDs always end as 1..n in list order.
    for (int i = 0; i < ItemCount(); ++i)
        CameraAt(i)->CameraID = i + 1;
    return result;
}

// Uses an exact, case-sensitive comparison; the first match is returned, and null when there is
// none.
TCameraConfig *TCameraConfigList::FindCameraByGUID(const QString &guid) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (CameraAt(i)->GUID == guid)
            return CameraAt(i);
    return nullptr;
}

// Compared by pointer, so a null or unlisted camera is checked against every entry. Empty
// locations match each other.
bool TCameraConfigList::LocationInUse(const TCameraConfig *camera, const QString &location) const
{
    for (int i = 0; i < ItemCount(); ++i) {
        const TCameraConfig *other = CameraAt(i);
        if (other != camera && other->CameraLocation == location)
            return true;
    }
    return false;
}

// A null list gives 0 with no other effect. Empty locations are appended too, so the count equals
// the number of cameras.
int TCameraConfigList::GetLocations(QStringList *locations) const
{
    if (!locations)
        return 0;
    locations->clear();
    for (int i = 0; i < ItemCount(); ++i)
        locations->append(CameraAt(i)->CameraLocation);
    return ItemCount();
}

// Assigning through the TCameraConfigSettings base copies only its members, including the default
// sensitivity; the cameras and m_pendingKeep are untouched.
void TCameraConfigList::AssignSettings(const TCameraConfigList &other)
{
    static_cast<TCameraConfigSettings &>(*this) = static_cast<const TCameraConfigSettings &>(other);
}

// Settings are written first in this fixed order, then every camera through ImportItems.
pugi::xml_node TCameraConfigList::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("CameraConfigList", {});
    AddElement("DefCameraCodec", DefaultCodec, root);
    AddIntElement("DefFrameRate", DefaultFrameRate, root);
    AddElement("DefOverlayFont", DefaultOverlayFont, root);
    AddIntElement("DefMotionSensitivity", m_DefaultMotionSensitivity, root);
    // These two elements carry each other's property: files in the field
    // were written this way and must keep meaning the same.
    AddBoolElement("DefDateTimeOverlay", DefaultLocationOverlay, root);
    AddBoolElement("DefLocationOverlay", DefaultDateTimeOverlay, root);
    AddBoolElement("DefShadowOverlay", DefaultShadowOverlay, root);
    AddIntElement("DefRecBeforeMotion", DefaultRecBeforeMotion, root);
    AddIntElement("DefRecAfterMotion", DefaultRecAfterMotion, root);
    AddElement("ProxyServer", ProxyServer, root);
    AddIntElement("ProxyPort", ProxyPort, root);
    AddElement("ProxyUsername", ProxyUsername, root);
    AddElement("ProxyPassword", ProxyPassword, root);
    AddIntElement("ProxyFtpType", ProxyFtpType, root);
    AddIntElement("ProxyFtpPort", ProxyFtpPort, root);
    AddElement("ProxyIgnore", ProxyIgnore, root);
    AddElement("FolderVideo", FolderVideoFiles, root);
    AddElement("FolderImages", FolderImageFiles, root);
    AddIntElement("FreeSpaceDiskLimitGB", FolderFreeSpaceLimit, root);
    AddIntElement("FolderImageLimit", FolderImageFileLimit, root);
    // EmailActive and FtpActive use numericBool's "-1" and "0"; the other booleans in the list use
    // AddBoolElement.
    AddElement("EmailActive", numericBool(EmailEnabled), root);
    AddElement("EmailRecipients", EmailRecipients, root);
    AddElement("SmtpServer", EmailSmtpServer, root);
    AddIntElement("SmtpPort", EmailSmtpPort, root);
    AddElement("SmtpLogin", EmailSmtpLogin, root);
    AddElement("SmtpPassword", EmailSmtpPassword, root);
    AddElement("EmailSender", EmailFrom, root);
    AddElement("FtpActive", numericBool(FtpEnabled), root);
    AddElement("FtpHost", FtpHost, root);
    AddIntElement("FtpPort", FtpPort, root);
    AddElement("FtpUserName", FtpUsername, root);
    AddElement("FtpPassword", FtpPassword, root);
    AddElement("FtpRemoteFolder", FtpRemoteFolder, root);
    AddIntElement("FtpTransferMode", FtpTransferMode, root);
    ImportItems(root);
    return root;
}

// Each CameraConfig element creates a new camera that is appended before it reads its child.
// Cameras therefore arrive in file order with the IDs the file holds, and no MaxCameras limit
// applies here.
void TCameraConfigList::SetAsXML(pugi::xml_node element)
{
    TObjectsListXmlData::SetAsXML(element);
    ReadElements(element, "CameraConfigList", [this](std::string_view name, pugi::xml_node child,
                                                     const QString &text) {
        if (name == "CameraConfig") {
            auto *camera = new TCameraConfig;
            AddItem(camera);
            camera->SetAsXML(child);
        } else if (name == "DefCameraCodec") {
            DefaultCodec = text;
        } else if (name == "DefFrameRate") {
            DefaultFrameRate = TextToInt(text, 0);
        } else if (name == "DefOverlayFont") {
            DefaultOverlayFont = text;
        } else if (name == "DefMotionSensitivity") {
            // Stored without clamping, like the camera's own sensitivity.
            m_DefaultMotionSensitivity = TextToInt(text, 0);
        } else if (name == "DefDateTimeOverlay") {
            // Reading swaps the pair the same way GetAsXML writes it, so a save followed by a
            // reload keeps each property in place.
            DefaultLocationOverlay = TextToBool(text, false);
        } else if (name == "DefLocationOverlay") {
            DefaultDateTimeOverlay = TextToBool(text, false);
        } else if (name == "DefShadowOverlay") {
            DefaultShadowOverlay = TextToBool(text, false);
        } else if (name == "DefRecBeforeMotion") {
            DefaultRecBeforeMotion = TextToInt(text, 0);
        } else if (name == "DefRecAfterMotion") {
            DefaultRecAfterMotion = TextToInt(text, 0);
        } else if (name == "ProxyServer") {
            ProxyServer = text;
        } else if (name == "ProxyPort") {
            ProxyPort = TextToInt(text, 0);
        } else if (name == "ProxyUsername") {
            ProxyUsername = text;
        } else if (name == "ProxyPassword") {
            ProxyPassword = text;
        } else if (name == "ProxyFtpType") {
            ProxyFtpType = TextToInt(text, 0);
        } else if (name == "ProxyFtpPort") {
            ProxyFtpPort = TextToInt(text, 0);
        } else if (name == "ProxyIgnore") {
            ProxyIgnore = text;
        } else if (name == "FolderVideo") {
            FolderVideoFiles = text;
        } else if (name == "FolderImages") {
            FolderImageFiles = text;
        } else if (name == "FreeSpaceDiskLimitGB") {
            FolderFreeSpaceLimit = TextToInt(text, 1);
        } else if (name == "FolderImageLimit") {
            FolderImageFileLimit = TextToInt(text, 250);
        } else if (name == "EmailActive") {
            EmailEnabled = TextToBool(text, false);
        } else if (name == "EmailRecipients") {
            EmailRecipients = text;
        } else if (name == "SmtpServer") {
            EmailSmtpServer = text;
        } else if (name == "SmtpPort") {
            EmailSmtpPort = TextToInt(text, 0);
        } else if (name == "SmtpLogin") {
            EmailSmtpLogin = text;
        } else if (name == "SmtpPassword") {
            EmailSmtpPassword = text;
        } else if (name == "EmailSender") {
            EmailFrom = text;
        } else if (name == "FtpActive") {
            FtpEnabled = TextToBool(text, false);
        } else if (name == "FtpHost") {
            FtpHost = text;
        } else if (name == "FtpPort") {
            FtpPort = TextToInt(text, 0);
        } else if (name == "FtpUserName") {
            FtpUsername = text;
        } else if (name == "FtpPassword") {
            FtpPassword = text;
        } else if (name == "FtpRemoteFolder") {
            FtpRemoteFolder = text;
        } else if (name == "FtpTransferMode") {
            FtpTransferMode = TextToInt(text, 0);
        }
    });
}

// ---- the configuration file ----

QString TCameraConfigList::KeepUnreadable(const QString &path)
{
    // The stamp has one-second resolution. When a kept name already exists, -2, -3 and so on are
    // appended until one is free, as in path.unreadable-<stamp>-2.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    // On success the pending path is cleared and the message names the kept copy. On failure the
    // path is remembered and the rename's error text is reported.
    if (file.rename(kept)) {
        m_pendingKeep.clear();
        return QStringLiteral("The configuration file %1 could not be read; it was kept as %2 and the station "
                              "starts without cameras.")
            .arg(path, kept);
    }
    // Remembering the path makes SaveConfiguration retry the move and refuse to write for as long
    // as the move keeps failing.
    m_pendingKeep = path;
    return QStringLiteral("The configuration file %1 could not be read and could not be kept aside (%2); it "
                          "will not be overwritten.")
        .arg(path, file.errorString());
}

// Clears any earlier pending path first. A missing file is not reported, a loaded file with a
// CameraConfigList root is accepted, and any other outcome is moved aside.
QString TCameraConfigList::LoadConfiguration(const QString &path)
{
    m_pendingKeep.clear();
    const TXmlLoadResult result = LoadFromFile(path);
    if (result == TXmlLoadResult::Missing)
        return {};
    // A well-formed file without our root is someone else's data: keep it too.
    if (result == TXmlLoadResult::Loaded && RecordElement(XMLDocument().document_element(), "CameraConfigList"))
        return {};
    return KeepUnreadable(path);
}

// The retry applies only when the pending file is the one being saved, compared by location
// through QFileInfo, and it still exists. A failed retry throws before SaveToFile can write over
// it.
void TCameraConfigList::SaveConfiguration(const QString &path)
{
    if (!m_pendingKeep.isEmpty() && QFileInfo(m_pendingKeep) == QFileInfo(path) && QFileInfo::exists(path)) {
        KeepUnreadable(path);
        if (!m_pendingKeep.isEmpty())
            throw EXmlWriteError("The unreadable configuration file " + path.toStdString() +
                                 " could not be kept aside; it is not overwritten");
    }
    // Reached with nothing pending, for a different target, or after a successful move aside.
    SaveToFile(path, true);
}
