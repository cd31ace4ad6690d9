/*
 * Keeps the station's camera list together with its general settings and moves both to and from
 * the configuration file. StationConfig is at once a typed list of CameraConfig records and a
 * GeneralSettings, and its field table writes the settings first and the cameras last.
 * m_pendingKeep carries state from loadConfiguration to saveConfiguration. When an existing file
 * could be neither read nor moved aside, a later save to that same file first retries the move and
 * throws instead of writing if the retry fails.
 */
#include "config/station_config.h"

#include "common/atomic_file.h"

#include <QFileInfo>

#include <array>

// ---- general settings ----

void GeneralSettings::setDefaultMotionSensitivity(int32_t value)
{
    // Uses the same 1..9 range as a camera's own sensitivity, so 0 becomes 1 and 12 becomes 9.
    m_defaultMotionSensitivity = clampMotionSensitivity(value);
}

// ---- the list ----

void StationConfig::addCamera(CameraConfig *camera)
{
    // A null pointer is dropped without effect; any other camera is appended at the end.
    if (camera)
        addItem(camera);
}

// Example: with two cameras the new one gets ID 3 and window position 30, 30, which matches the
// default the reader uses for an unreadable WindowLeft or WindowTop.
CameraConfig *StationConfig::newCamera()
{
    // The check comes before allocation, so a full list creates nothing.
    if (itemCount() >= kMaxCameras)
        return nullptr;
    auto *camera = new CameraConfig;
    camera->cameraId = itemCount() + 1;
    camera->windowLeft = 10 * camera->cameraId;
    camera->windowTop = 10 * camera->cameraId;
    addItem(camera);
    return camera;
}

// Example: Down at index 1 of four cameras swaps entries 1 and 2 and returns 2. Up at index 0, or
// any out-of-range index, swaps nothing and returns the index unchanged.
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
    // Renumbering runs even when nothing moved, so IDs always end as 1..n in list order, replacing
    // any gaps or duplicates read from a file.
    for (int i = 0; i < itemCount(); ++i)
        cameraAt(i)->cameraId = i + 1;
    return result;
}

// Uses an exact, case-sensitive comparison; the first camera with that GUID is returned, and null
// means none has it.
CameraConfig *StationConfig::findCameraByGuid(const QString &guid) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (cameraAt(i)->guid == guid)
            return cameraAt(i);
    return nullptr;
}

// camera is compared by pointer, so a null or unlisted camera is checked against every entry. Two
// empty locations count as a match.
bool StationConfig::locationInUse(const CameraConfig *camera, const QString &location) const
{
    for (int i = 0; i < itemCount(); ++i) {
        const CameraConfig *other = cameraAt(i);
        if (other != camera && other->cameraLocation == location)
            return true;
    }
    return false;
}

// A null list gives 0 and nothing else happens. Empty locations are appended too, so the count
// always equals the number of cameras.
int StationConfig::getLocations(QStringList *locations) const
{
    if (!locations)
        return 0;
    locations->clear();
    for (int i = 0; i < itemCount(); ++i)
        locations->append(cameraAt(i)->cameraLocation);
    return itemCount();
}

// Assigning through the GeneralSettings base copies only its members, including the protected
// default sensitivity; the cameras and m_pendingKeep stay as they are.
void StationConfig::assignSettings(const StationConfig &other)
{
    static_cast<GeneralSettings &>(*this) = static_cast<const GeneralSettings &>(other);
}

XmlFields<StationConfig> StationConfig::xmlFields()
{
    using F = XmlField<StationConfig>;
    // The camera records come last, after every general setting, through the items entry.
    static constexpr std::array kFields{
        F::text("DefCameraCodec", &StationConfig::defaultCodec),
        F::integer("DefFrameRate", &StationConfig::defaultFrameRate),
        F::text("DefOverlayFont", &StationConfig::defaultOverlayFont),
        // As the file holds it: only the setter clamps.
        F::integer("DefMotionSensitivity", &StationConfig::m_defaultMotionSensitivity),
        // These two elements carry each other's property: files in the field
        // were written this way and must keep meaning the same.
        F::boolean("DefDateTimeOverlay", &StationConfig::defaultLocationOverlay),
        F::boolean("DefLocationOverlay", &StationConfig::defaultDateTimeOverlay),
        F::boolean("DefShadowOverlay", &StationConfig::defaultShadowOverlay),
        F::integer("DefRecBeforeMotion", &StationConfig::defaultRecBeforeMotion),
        F::integer("DefRecAfterMotion", &StationConfig::defaultRecAfterMotion),
        F::text("ProxyServer", &StationConfig::proxyServer),
        F::integer("ProxyPort", &StationConfig::proxyPort),
        F::text("ProxyUsername", &StationConfig::proxyUsername),
        F::text("ProxyPassword", &StationConfig::proxyPassword),
        F::integer("ProxyFtpType", &StationConfig::proxyFtpType),
        F::integer("ProxyFtpPort", &StationConfig::proxyFtpPort),
        F::text("ProxyIgnore", &StationConfig::proxyIgnore),
        F::text("FolderVideo", &StationConfig::folderVideoFiles),
        F::text("FolderImages", &StationConfig::folderImageFiles),
        F::integer("FreeSpaceDiskLimitGB", &StationConfig::folderFreeSpaceLimit, 1),
        // Unreadable text reads as 250, as it always has; a new list starts at 2500.
        F::integer("FolderImageLimit", &StationConfig::folderImageFileLimit, 250),
        F::numericBool("EmailActive", &StationConfig::emailEnabled),
        F::text("EmailRecipients", &StationConfig::emailRecipients),
        F::text("SmtpServer", &StationConfig::emailSmtpServer),
        F::integer("SmtpPort", &StationConfig::emailSmtpPort),
        F::text("SmtpLogin", &StationConfig::emailSmtpLogin),
        F::text("SmtpPassword", &StationConfig::emailSmtpPassword),
        F::text("EmailSender", &StationConfig::emailFrom),
        F::numericBool("FtpActive", &StationConfig::ftpEnabled),
        F::text("FtpHost", &StationConfig::ftpHost),
        F::integer("FtpPort", &StationConfig::ftpPort),
        F::text("FtpUserName", &StationConfig::ftpUsername),
        F::text("FtpPassword", &StationConfig::ftpPassword),
        F::text("FtpRemoteFolder", &StationConfig::ftpRemoteFolder),
        F::integer("FtpTransferMode", &StationConfig::ftpTransferMode),
        F::items(CameraConfig::kElementName),
    };
    return kFields;
}

pugi::xml_node StationConfig::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void StationConfig::setAsXml(pugi::xml_node element)
{
    // The list base handles the element before the settings are read from it.
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}

// ---- the configuration file ----

QString StationConfig::keepUnreadable(const QString &path)
{
    // moveAside gives a non-empty name when the file was moved; otherwise its error text goes into
    // the message.
    const dataFiles::AsideFile aside = dataFiles::moveAside(path);
    if (!aside.name.isEmpty()) {
        m_pendingKeep.clear();
        return QStringLiteral("The configuration file %1 could not be read; it was kept as %2 and the station "
                              "starts without cameras.")
            .arg(path, aside.name);
    }
    // Remembering the path makes saveConfiguration refuse to overwrite this file until a later
    // move succeeds.
    m_pendingKeep = path;
    return QStringLiteral("The configuration file %1 could not be read and could not be kept aside (%2); it "
                          "will not be overwritten.")
        .arg(path, aside.error);
}

QString StationConfig::loadConfiguration(const QString &path)
{
    // Cleared first, so a failure left from an earlier load cannot block saving after this one.
    m_pendingKeep.clear();
    const XmlLoadResult result = loadFromFile(path);
    // A missing file is not an error: the station starts empty and nothing is reported.
    if (result == XmlLoadResult::Missing)
        return {};
    // A well-formed file without our root is someone else's data: keep it too.
    if (result == XmlLoadResult::Loaded && recordElement(xmlDocument().document_element(), kElementName))
        return {};
    // Reached for any result other than Missing or Loaded, and for a loaded file whose root is not
    // the list element.
    return keepUnreadable(path);
}

// The protection acts only after loadConfiguration has left a pending path; without one this is a
// plain save.
void StationConfig::saveConfiguration(const QString &path)
{
    // QFileInfo equality compares file locations, so two spellings of the same path match. If the
    // unreadable file is already gone there is nothing to protect and the save goes ahead.
    if (!m_pendingKeep.isEmpty() && QFileInfo(m_pendingKeep) == QFileInfo(path) && QFileInfo::exists(path)) {
        keepUnreadable(path);
        if (!m_pendingKeep.isEmpty())
            throw XmlWriteError("The unreadable configuration file " + path.toStdString()
                + " could not be kept aside; it is not overwritten");
    }
    // Reached with nothing pending, when the target is a different file, or after the move aside
    // succeeded.
    saveToFile(path, true);
}
