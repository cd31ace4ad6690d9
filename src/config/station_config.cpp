#include "config/station_config.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <array>

// ---- general settings ----

void GeneralSettings::setDefaultMotionSensitivity(int32_t value)
{
    m_defaultMotionSensitivity = clampMotionSensitivity(value);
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
    addNumericBoolElement("EmailActive", emailEnabled, root);
    addElement("EmailRecipients", emailRecipients, root);
    addElement("SmtpServer", emailSmtpServer, root);
    addIntElement("SmtpPort", emailSmtpPort, root);
    addElement("SmtpLogin", emailSmtpLogin, root);
    addElement("SmtpPassword", emailSmtpPassword, root);
    addElement("EmailSender", emailFrom, root);
    addNumericBoolElement("FtpActive", ftpEnabled, root);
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
