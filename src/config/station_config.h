#pragma once
// The camera configuration file: every camera the operator set up plus the
// general settings. The file text is kept exactly as earlier versions wrote
// it (element names, order and the two boolean forms), so existing files and
// hand edits keep working.

#include "config/camera_config.h"
#include "config/xml_record.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

// ---- general settings ----

// The 34 general settings, under their property names. A separate base so
// assignSettings is one copy that cannot forget a field.
class GeneralSettings {
public:
    int32_t defaultFrameRate = 7; // 0: automatic
    QString defaultCodec;
    QString defaultOverlayFont = QStringLiteral("Arial:8:clYellow");
    bool defaultLocationOverlay = true;
    bool defaultDateTimeOverlay = true;
    bool defaultShadowOverlay = true;
    int32_t defaultRecBeforeMotion = 10;
    int32_t defaultRecAfterMotion = 10;
    int32_t proxyPort = 0; // 0: no port
    QString proxyServer;
    QString proxyUsername;
    QString proxyPassword; // plain text in the file; never log it
    bool emailEnabled = false;
    bool ftpEnabled = false;
    QString ftpPassword; // plain text in the file; never log it
    QString emailSmtpServer;
    QString emailRecipients;
    QString ftpUsername;
    QString ftpHost;
    QString folderVideoFiles; // empty: beside the program
    QString emailSmtpPassword; // plain text in the file; never log it
    QString folderImageFiles; // empty: beside the program
    int32_t emailSmtpPort = 25;
    QString emailSmtpLogin;
    int32_t ftpPort = 21;
    QString ftpRemoteFolder;
    QString proxyIgnore;
    int32_t proxyFtpType = 0; // 0: none
    int32_t proxyFtpPort = 21;
    int32_t ftpTransferMode = 0; // 0 active, 1 passive
    int32_t folderFreeSpaceLimit = 1; // gigabytes
    int32_t folderImageFileLimit = 2500;
    QString emailFrom;

    // Setting clamps to 1..9; reading the file stores the number as it is.
    int32_t defaultMotionSensitivity() const { return m_defaultMotionSensitivity; }
    void setDefaultMotionSensitivity(int32_t value);

protected:
    int32_t m_defaultMotionSensitivity = 5;
};

enum class MoveDirection : uint8_t { Up, Down };

class StationConfig : public TypedXmlRecordList<CameraConfig>, public GeneralSettings {
public:
    static constexpr int kMaxCameras = 16;
    static constexpr const char *kElementName = "CameraConfigList";

    CameraConfig *cameraAt(int index) const { return at(index); }
    // Takes ownership; none is ignored.
    void addCamera(CameraConfig *camera);
    // None when the list already holds kMaxCameras; else a camera numbered
    // count + 1 at window position 10 x its number, appended.
    CameraConfig *newCamera();
    using XmlRecordList::removeItem;
    // Exchanges with the neighbour when there is one, then renumbers every
    // camera 1..n; gives the camera's new index.
    int moveCamera(MoveDirection direction, int index);
    CameraConfig *findCameraByGuid(const QString &guid) const;
    // True when a camera other than `camera` has exactly this location.
    bool locationInUse(const CameraConfig *camera, const QString &location) const;
    // Clears the list and appends every location in order; gives the count.
    int getLocations(QStringList *locations) const;
    // Copies the general settings; the cameras are not touched.
    void assignSettings(const StationConfig &other);

    // The configuration file: loads like loadFromFile, but a file that
    // exists and cannot be read is first moved aside (name + ".unreadable-"
    // + time stamp) so the next save cannot destroy it. Gives one line for
    // the log when that happened, else empty.
    QString loadConfiguration(const QString &path);
    // Writes atomically, readable and writable by the owner only. Throws
    // XmlWriteError, also when an unreadable file could not be moved aside.
    void saveConfiguration(const QString &path);

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    // Set while an unreadable configuration file still waits to be moved aside.
    QString m_pendingKeep;
    QString keepUnreadable(const QString &path);

    static XmlFields<StationConfig> xmlFields();
};
