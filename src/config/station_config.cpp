#include "config/station_config.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <array>

// ---- camera mode ----

QString cameraModeText(CameraMode mode)
{
    switch (mode) {
    case CameraMode::Off: return QStringLiteral("Off");
    case CameraMode::Live: return QStringLiteral("Live View");
    case CameraMode::MotionRecording: return QStringLiteral("Live View and Motion Recording");
    case CameraMode::ContinuousRecording: return QStringLiteral("Live View and Continuous Recording");
    }
    return QStringLiteral("Off");
}

// ---- font specification ----

namespace {

struct NamedColor {
    const char *name;
    uint32_t value; // 00BBGGRR
};

constexpr std::array<NamedColor, 20> kNamedColors = {{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
}};

QString underscoresToSpaces(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

// The writer's boolean form of the fields that use "-1" and "0".
QString numericBool(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

} // namespace

QString colorToText(uint32_t color)
{
    for (const NamedColor &named : kNamedColors)
        if (named.value == color)
            return QString::fromLatin1(named.name);
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

bool textToColor(const QString &text, uint32_t &color)
{
    for (const NamedColor &named : kNamedColors) {
        if (text.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
            color = named.value;
            return true;
        }
    }
    int32_t value = 0;
    if (!XmlRecord::tryTextToInt(text, value))
        return false;
    color = static_cast<uint32_t>(value);
    return true;
}

QColor fontColorToQColor(uint32_t color)
{
    return QColor(
        static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
}

uint32_t qColorToFontColor(const QColor &color)
{
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8)
        | (static_cast<uint32_t>(color.blue()) << 16);
}

FontSpec parseFontSpec(const QString &text)
{
    FontSpec font;
    QString spaced = text;
    // Spaces travel as "_" so a split cannot lose them; "_" in a stored name
    // therefore reads back as a space.
    const QStringList parts = spaced.replace(QLatin1Char(' '), QLatin1Char('_')).split(QLatin1Char(':'));
    if (text.isEmpty())
        return font;
    if (parts.size() > 0)
        font.name = underscoresToSpaces(parts.at(0));
    if (parts.size() > 1)
        font.size = XmlRecord::textToInt(underscoresToSpaces(parts.at(1)), 8);
    if (parts.size() > 2) {
        uint32_t color = 0;
        font.color = textToColor(underscoresToSpaces(parts.at(2)), color) ? color : 0x000000;
    }
    return font;
}

QString formatFontSpec(const FontSpec &font)
{
    return font.name + QLatin1Char(':') + QString::number(font.size) + QLatin1Char(':') + colorToText(font.color);
}

// ---- one camera ----

CameraConfig::CameraConfig() : guid(newGuid()) { }

QString CameraConfig::newGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

namespace {
int32_t clampSensitivity(int32_t value) { return value <= 0 ? 1 : (value > 9 ? 9 : value); }
} // namespace

void CameraConfig::setMotionSensitivity(int32_t value) { m_motionSensitivity = clampSensitivity(value); }

bool CameraConfig::isEqual(const CameraConfig &o) const
{
    return cameraDateTimeOverlay == o.cameraDateTimeOverlay && cameraLocationOverlay == o.cameraLocationOverlay
        && cameraId == o.cameraId && cameraPassword == o.cameraPassword && cameraUsername == o.cameraUsername
        && cameraLocation == o.cameraLocation && cameraOverlayFont == o.cameraOverlayFont
        && cameraModel == o.cameraModel && cameraCodec == o.cameraCodec && cameraName == o.cameraName
        && frameRate == o.frameRate && httpAddress == o.httpAddress && m_motionSensitivity == o.m_motionSensitivity
        && stretchPicture == o.stretchPicture && cameraShadowOverlay == o.cameraShadowOverlay
        && cameraResolution == o.cameraResolution && useProxy == o.useProxy;
}

pugi::xml_node CameraConfig::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("CameraConfig", {});
    addElement("CameraName", cameraName, root);
    addIntElement("CameraID", cameraId, root);
    addElement("CameraModel", cameraModel, root);
    addElement("CameraLocation", cameraLocation, root);
    addElement("CameraUsername", cameraUsername, root);
    addElement("CameraPassword", cameraPassword, root);
    addElement("CameraCodec", cameraCodec, root);
    addBoolElement("CameraStateOn", cameraStateOn, root);
    addIntElement("CameraMode", static_cast<int>(cameraMode), root);
    addElement("CameraDateTimeOverlay", numericBool(cameraDateTimeOverlay), root);
    addElement("CameraLocationOverlay", numericBool(cameraLocationOverlay), root);
    addElement("CameraOverlayFont", cameraOverlayFont, root);
    addElement("HTTPAddress", httpAddress, root);
    addIntElement("FrameRate", frameRate, root);
    addIntElement("MotionSensitivity", m_motionSensitivity, root);
    addIntElement("WindowHeight", windowHeight, root);
    addIntElement("WindowWidth", windowWidth, root);
    addIntElement("WindowLeft", windowLeft, root);
    addIntElement("WindowTop", windowTop, root);
    addElement("ImgStretch", numericBool(stretchPicture), root);
    addElement("CameraShadowOverlay", numericBool(cameraShadowOverlay), root);
    addIntElement("RecBeforeMotion", recBeforeMotion, root);
    addIntElement("RecAfterMotion", recAfterMotion, root);
    addIntElement("CameraResolution", cameraResolution, root);
    addElement("GUID", guid, root);
    addElement("UseProxy", numericBool(useProxy), root);
    addIntElement("PanTiltX", panTiltX, root);
    addIntElement("PanTiltY", panTiltY, root);
    importElement(m_configPost.getAsXml(), root);
    importElement(m_panTilt.getAsXml(), root);
    return root;
}

void CameraConfig::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "CameraConfig", [this](std::string_view tag, pugi::xml_node child, const QString &text) {
        if (tag == "CameraName") {
            cameraName = text;
        } else if (tag == "CameraID") {
            cameraId = textToInt(text, 0);
        } else if (tag == "CameraModel") {
            cameraModel = text;
        } else if (tag == "CameraLocation") {
            cameraLocation = text;
        } else if (tag == "CameraUsername") {
            cameraUsername = text;
        } else if (tag == "CameraPassword") {
            cameraPassword = text;
        } else if (tag == "CameraCodec") {
            cameraCodec = text;
        } else if (tag == "CameraStateOn") {
            cameraStateOn = textToBool(text, false);
        } else if (tag == "CameraMode") {
            // Only the four known modes can be held; anything else is off.
            const int32_t mode = textToInt(text, 0);
            cameraMode = (mode >= 0 && mode <= static_cast<int>(CameraMode::ContinuousRecording))
                ? static_cast<CameraMode>(mode)
                : CameraMode::Off;
        } else if (tag == "CameraDateTimeOverlay") {
            cameraDateTimeOverlay = textToBool(text, false);
        } else if (tag == "CameraLocationOverlay") {
            cameraLocationOverlay = textToBool(text, false);
        } else if (tag == "CameraOverlayFont") {
            cameraOverlayFont = text;
        } else if (tag == "HTTPAddress") {
            httpAddress = text;
        } else if (tag == "FrameRate") {
            frameRate = textToInt(text, 0);
        } else if (tag == "MotionSensitivity") {
            m_motionSensitivity = textToInt(text, 0);
        } else if (tag == "WindowHeight") {
            windowHeight = textToInt(text, 260);
        } else if (tag == "WindowWidth") {
            windowWidth = textToInt(text, 340);
        } else if (tag == "WindowLeft") {
            windowLeft = textToInt(text, 10 * cameraId);
        } else if (tag == "WindowTop") {
            windowTop = textToInt(text, 10 * cameraId);
        } else if (tag == "ImgStretch") {
            stretchPicture = textToBool(text, false);
        } else if (tag == "CameraShadowOverlay") {
            cameraShadowOverlay = textToBool(text, false);
        } else if (tag == "RecBeforeMotion") {
            recBeforeMotion = textToInt(text, 0);
        } else if (tag == "RecAfterMotion") {
            recAfterMotion = textToInt(text, 0);
        } else if (tag == "CameraResolution") {
            cameraResolution = textToInt(text, 0);
        } else if (tag == "GUID") {
            guid = text;
        } else if (tag == "UseProxy") {
            useProxy = textToBool(text, false);
        } else if (tag == "PanTiltX") {
            panTiltX = textToInt(text, 0);
        } else if (tag == "PanTiltY") {
            panTiltY = textToInt(text, 0);
        } else if (tag == "ConfigPost") {
            m_configPost.setAsXml(child);
        } else if (tag == "PanTilt") {
            m_panTilt.setAsXml(child);
        }
    });
}

// ---- general settings ----

void GeneralSettings::setDefaultMotionSensitivity(int32_t value)
{
    m_defaultMotionSensitivity = clampSensitivity(value);
}

// ---- the list ----

void StationConfig::addCamera(CameraConfig *camera)
{
    if (camera)
        addItem(camera);
}

CameraConfig *StationConfig::newCamera()
{
    if (itemCount() >= kMaxCameras)
        return nullptr;
    auto *camera = new CameraConfig;
    camera->cameraId = itemCount() + 1;
    camera->windowLeft = 10 * camera->cameraId;
    camera->windowTop = 10 * camera->cameraId;
    addItem(camera);
    return camera;
}

int StationConfig::moveCamera(MoveDirection direction, int index)
{
    int result = index;
    if (direction == MoveDirection::Up && index > 0 && index < itemCount()) {
        exchangeItems(index, index - 1);
        result = index - 1;
    } else if (direction == MoveDirection::Down && index >= 0 && index < itemCount() - 1) {
        exchangeItems(index, index + 1);
        result = index + 1;
    }
    for (int i = 0; i < itemCount(); ++i)
        cameraAt(i)->cameraId = i + 1;
    return result;
}

CameraConfig *StationConfig::findCameraByGuid(const QString &guid) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (cameraAt(i)->guid == guid)
            return cameraAt(i);
    return nullptr;
}

bool StationConfig::locationInUse(const CameraConfig *camera, const QString &location) const
{
    for (int i = 0; i < itemCount(); ++i) {
        const CameraConfig *other = cameraAt(i);
        if (other != camera && other->cameraLocation == location)
            return true;
    }
    return false;
}

int StationConfig::getLocations(QStringList *locations) const
{
    if (!locations)
        return 0;
    locations->clear();
    for (int i = 0; i < itemCount(); ++i)
        locations->append(cameraAt(i)->cameraLocation);
    return itemCount();
}

void StationConfig::assignSettings(const StationConfig &other)
{
    static_cast<GeneralSettings &>(*this) = static_cast<const GeneralSettings &>(other);
}

pugi::xml_node StationConfig::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("CameraConfigList", {});
    addElement("DefCameraCodec", defaultCodec, root);
    addIntElement("DefFrameRate", defaultFrameRate, root);
    addElement("DefOverlayFont", defaultOverlayFont, root);
    addIntElement("DefMotionSensitivity", m_defaultMotionSensitivity, root);
    // These two elements carry each other's property: files in the field
    // were written this way and must keep meaning the same.
    addBoolElement("DefDateTimeOverlay", defaultLocationOverlay, root);
    addBoolElement("DefLocationOverlay", defaultDateTimeOverlay, root);
    addBoolElement("DefShadowOverlay", defaultShadowOverlay, root);
    addIntElement("DefRecBeforeMotion", defaultRecBeforeMotion, root);
    addIntElement("DefRecAfterMotion", defaultRecAfterMotion, root);
    addElement("ProxyServer", proxyServer, root);
    addIntElement("ProxyPort", proxyPort, root);
    addElement("ProxyUsername", proxyUsername, root);
    addElement("ProxyPassword", proxyPassword, root);
    addIntElement("ProxyFtpType", proxyFtpType, root);
    addIntElement("ProxyFtpPort", proxyFtpPort, root);
    addElement("ProxyIgnore", proxyIgnore, root);
    addElement("FolderVideo", folderVideoFiles, root);
    addElement("FolderImages", folderImageFiles, root);
    addIntElement("FreeSpaceDiskLimitGB", folderFreeSpaceLimit, root);
    addIntElement("FolderImageLimit", folderImageFileLimit, root);
    addElement("EmailActive", numericBool(emailEnabled), root);
    addElement("EmailRecipients", emailRecipients, root);
    addElement("SmtpServer", emailSmtpServer, root);
    addIntElement("SmtpPort", emailSmtpPort, root);
    addElement("SmtpLogin", emailSmtpLogin, root);
    addElement("SmtpPassword", emailSmtpPassword, root);
    addElement("EmailSender", emailFrom, root);
    addElement("FtpActive", numericBool(ftpEnabled), root);
    addElement("FtpHost", ftpHost, root);
    addIntElement("FtpPort", ftpPort, root);
    addElement("FtpUserName", ftpUsername, root);
    addElement("FtpPassword", ftpPassword, root);
    addElement("FtpRemoteFolder", ftpRemoteFolder, root);
    addIntElement("FtpTransferMode", ftpTransferMode, root);
    importItems(root);
    return root;
}

void StationConfig::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readElements(element, "CameraConfigList", [this](std::string_view tag, pugi::xml_node child, const QString &text) {
        if (tag == "CameraConfig") {
            auto *camera = new CameraConfig;
            addItem(camera);
            camera->setAsXml(child);
        } else if (tag == "DefCameraCodec") {
            defaultCodec = text;
        } else if (tag == "DefFrameRate") {
            defaultFrameRate = textToInt(text, 0);
        } else if (tag == "DefOverlayFont") {
            defaultOverlayFont = text;
        } else if (tag == "DefMotionSensitivity") {
            m_defaultMotionSensitivity = textToInt(text, 0);
        } else if (tag == "DefDateTimeOverlay") {
            defaultLocationOverlay = textToBool(text, false);
        } else if (tag == "DefLocationOverlay") {
            defaultDateTimeOverlay = textToBool(text, false);
        } else if (tag == "DefShadowOverlay") {
            defaultShadowOverlay = textToBool(text, false);
        } else if (tag == "DefRecBeforeMotion") {
            defaultRecBeforeMotion = textToInt(text, 0);
        } else if (tag == "DefRecAfterMotion") {
            defaultRecAfterMotion = textToInt(text, 0);
        } else if (tag == "ProxyServer") {
            proxyServer = text;
        } else if (tag == "ProxyPort") {
            proxyPort = textToInt(text, 0);
        } else if (tag == "ProxyUsername") {
            proxyUsername = text;
        } else if (tag == "ProxyPassword") {
            proxyPassword = text;
        } else if (tag == "ProxyFtpType") {
            proxyFtpType = textToInt(text, 0);
        } else if (tag == "ProxyFtpPort") {
            proxyFtpPort = textToInt(text, 0);
        } else if (tag == "ProxyIgnore") {
            proxyIgnore = text;
        } else if (tag == "FolderVideo") {
            folderVideoFiles = text;
        } else if (tag == "FolderImages") {
            folderImageFiles = text;
        } else if (tag == "FreeSpaceDiskLimitGB") {
            folderFreeSpaceLimit = textToInt(text, 1);
        } else if (tag == "FolderImageLimit") {
            folderImageFileLimit = textToInt(text, 250);
        } else if (tag == "EmailActive") {
            emailEnabled = textToBool(text, false);
        } else if (tag == "EmailRecipients") {
            emailRecipients = text;
        } else if (tag == "SmtpServer") {
            emailSmtpServer = text;
        } else if (tag == "SmtpPort") {
            emailSmtpPort = textToInt(text, 0);
        } else if (tag == "SmtpLogin") {
            emailSmtpLogin = text;
        } else if (tag == "SmtpPassword") {
            emailSmtpPassword = text;
        } else if (tag == "EmailSender") {
            emailFrom = text;
        } else if (tag == "FtpActive") {
            ftpEnabled = textToBool(text, false);
        } else if (tag == "FtpHost") {
            ftpHost = text;
        } else if (tag == "FtpPort") {
            ftpPort = textToInt(text, 0);
        } else if (tag == "FtpUserName") {
            ftpUsername = text;
        } else if (tag == "FtpPassword") {
            ftpPassword = text;
        } else if (tag == "FtpRemoteFolder") {
            ftpRemoteFolder = text;
        } else if (tag == "FtpTransferMode") {
            ftpTransferMode = textToInt(text, 0);
        }
    });
}

// ---- the configuration file ----

QString StationConfig::keepUnreadable(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    if (file.rename(kept)) {
        m_pendingKeep.clear();
        return QStringLiteral("The configuration file %1 could not be read; it was kept as %2 and the station "
                              "starts without cameras.")
            .arg(path, kept);
    }
    m_pendingKeep = path;
    return QStringLiteral("The configuration file %1 could not be read and could not be kept aside (%2); it "
                          "will not be overwritten.")
        .arg(path, file.errorString());
}

QString StationConfig::loadConfiguration(const QString &path)
{
    m_pendingKeep.clear();
    const XmlLoadResult result = loadFromFile(path);
    if (result == XmlLoadResult::Missing)
        return {};
    // A well-formed file without our root is someone else's data: keep it too.
    if (result == XmlLoadResult::Loaded && recordElement(xmlDocument().document_element(), "CameraConfigList"))
        return {};
    return keepUnreadable(path);
}

void StationConfig::saveConfiguration(const QString &path)
{
    if (!m_pendingKeep.isEmpty() && QFileInfo(m_pendingKeep) == QFileInfo(path) && QFileInfo::exists(path)) {
        keepUnreadable(path);
        if (!m_pendingKeep.isEmpty())
            throw XmlWriteError("The unreadable configuration file " + path.toStdString()
                + " could not be kept aside; it is not overwritten");
    }
    saveToFile(path, true);
}
