#pragma once
// The camera configuration file: every camera the operator set up plus the
// general settings. The file text is kept exactly as earlier versions wrote
// it (element names, order and the two boolean forms), so existing files and
// hand edits keep working.

#include "config/Network_uXmlData.h"
#include "config/vs_uCameraConfigData.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

// ---- camera mode ----

enum TCameraMode : uint8_t { cmOff, cmLiveView, cmMotionRecording, cmContinuousRecording };

// "Off", "Live View", "Live View and Motion Recording", "Live View and Continuous Recording".
QString CameraModeText(TCameraMode mode);

// ---- font specification ----

// The overlay font as stored: "Name:Size:Colour", e.g. "Arial:8:clYellow".
// Colour is 00BBGGRR (lowest byte red); style is not stored.
struct TFontSpec {
    QString Name = QStringLiteral("Arial");
    int32_t Size = 8;
    uint32_t Color = 0x000000; // clBlack

    bool operator==(const TFontSpec &) const = default;
};

// Never fails: unreadable parts fall back to Arial, 8, clBlack.
TFontSpec ParseFontSpec(const QString &text);
QString FormatFontSpec(const TFontSpec &font);
// "clYellow" for a named colour, else "$" and 8 upper-case hex digits.
QString ColorToText(uint32_t color);
// A colour identifier (any letter case) or a number ("$"/0x hex or decimal).
bool TextToColor(const QString &text, uint32_t &color);
// 00BBGGRR to an opaque QColor.
QColor FontColorToQColor(uint32_t color);
uint32_t QColorToFontColor(const QColor &color);

// ---- one camera ----

class TCameraConfig : public TXmlData {
public:
    TCameraConfig();

    TCameraMode CameraMode = cmOff;
    bool CameraDateTimeOverlay = false;
    bool CameraLocationOverlay = false;
    bool CameraStateOn = false;
    int32_t CameraID = 0;
    QString CameraPassword; // kept in plain text in the file; never log it
    QString CameraUsername;
    QString CameraLocation;
    QString CameraOverlayFont; // font specification
    QString CameraModel;       // catalogue key "manufacturer model"
    QString CameraCodec;
    QString CameraName;
    int32_t FrameRate = 0;     // 0: automatic
    QString HTTPAddress;       // host[:port], no scheme
    int32_t WindowWidth = 340;
    int32_t WindowHeight = 260;
    int32_t WindowLeft = 10;
    int32_t WindowTop = 10;
    bool ImgStretch = false;
    bool CameraShadowOverlay = false;
    int32_t RecAfterMotion = 0;
    int32_t RecBeforeMotion = 0;
    int32_t CameraResolution = 0; // indexvalue of a catalogue resolution
    QString GUID;                 // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", never changed
    bool UseProxy = false;
    int32_t PanTiltX = 0;
    int32_t PanTiltY = 0;

    // Setting clamps to 1..9; reading the file stores the number as it is.
    int32_t MotionSensitivity() const { return m_MotionSensitivity; }
    void SetMotionSensitivity(int32_t value);

    TCDConfigPost &ConfigPost() { return m_ConfigPost; }
    TCDPanTilt &PanTilt() { return m_PanTilt; }
    const TCDConfigPost &ConfigPost() const { return m_ConfigPost; }
    const TCDPanTilt &PanTilt() const { return m_PanTilt; }

    // Same settings that matter to the camera and its view; window placement,
    // identity, mode, pan/tilt point and the model copies do not count.
    bool IsEqual(const TCameraConfig &other) const;

    static QString NewGUID();

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;

private:
    int32_t m_MotionSensitivity = 0;
    TCDConfigPost m_ConfigPost;
    TCDPanTilt m_PanTilt;
};

// ---- general settings ----

// The 34 general settings, under their property names. A separate base so
// AssignSettings is one copy that cannot forget a field.
class TCameraConfigSettings {
public:
    int32_t DefaultFrameRate = 7; // 0: automatic
    QString DefaultCodec;
    QString DefaultOverlayFont = QStringLiteral("Arial:8:clYellow");
    bool DefaultLocationOverlay = true;
    bool DefaultDateTimeOverlay = true;
    bool DefaultShadowOverlay = true;
    int32_t DefaultRecBeforeMotion = 10;
    int32_t DefaultRecAfterMotion = 10;
    int32_t ProxyPort = 0; // 0: no port
    QString ProxyServer;
    QString ProxyUsername;
    QString ProxyPassword; // plain text in the file; never log it
    bool EmailEnabled = false;
    bool FtpEnabled = false;
    QString FtpPassword;   // plain text in the file; never log it
    QString EmailSmtpServer;
    QString EmailRecipients;
    QString FtpUsername;
    QString FtpHost;
    QString FolderVideoFiles; // empty: beside the program
    QString EmailSmtpPassword; // plain text in the file; never log it
    QString FolderImageFiles;  // empty: beside the program
    int32_t EmailSmtpPort = 25;
    QString EmailSmtpLogin;
    int32_t FtpPort = 21;
    QString FtpRemoteFolder;
    QString ProxyIgnore;
    int32_t ProxyFtpType = 0; // 0: none
    int32_t ProxyFtpPort = 21;
    int32_t FtpTransferMode = 0; // 0 active, 1 passive
    int32_t FolderFreeSpaceLimit = 1; // gigabytes
    int32_t FolderImageFileLimit = 2500;
    QString EmailFrom;

    // Setting clamps to 1..9; reading the file stores the number as it is.
    int32_t DefaultMotionSensitivity() const { return m_DefaultMotionSensitivity; }
    void SetDefaultMotionSensitivity(int32_t value);

protected:
    int32_t m_DefaultMotionSensitivity = 5;
};

enum TMoveDirection : uint8_t { mdUp, mdDown };

class TCameraConfigList : public TTypedListXmlData<TCameraConfig>, public TCameraConfigSettings {
public:
    static constexpr int MaxCameras = 16;

    TCameraConfig *CameraAt(int index) const { return At(index); }
    // Takes ownership; none is ignored.
    void AddCamera(TCameraConfig *camera);
    // None when the list already holds MaxCameras; else a camera numbered
    // count + 1 at window position 10 x its number, appended.
    TCameraConfig *NewCamera();
    using TObjectsListXmlData::RemoveItem;
    // Exchanges with the neighbour when there is one, then renumbers every
    // camera 1..n; gives the camera's new index.
    int MoveCamera(TMoveDirection direction, int index);
    TCameraConfig *FindCameraByGUID(const QString &guid) const;
    // True when a camera other than `camera` has exactly this location.
    bool LocationInUse(const TCameraConfig *camera, const QString &location) const;
    // Clears the list and appends every location in order; gives the count.
    int GetLocations(QStringList *locations) const;
    // Copies the general settings; the cameras are not touched.
    void AssignSettings(const TCameraConfigList &other);

    // The configuration file: loads like LoadFromFile, but a file that
    // exists and cannot be read is first moved aside (name + ".unreadable-"
    // + time stamp) so the next save cannot destroy it. Gives one line for
    // the log when that happened, else empty.
    QString LoadConfiguration(const QString &path);
    // Writes atomically, readable and writable by the owner only. Throws
    // EXmlWriteError, also when an unreadable file could not be moved aside.
    void SaveConfiguration(const QString &path);

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;

private:
    // Set while an unreadable configuration file still waits to be moved aside.
    QString m_pendingKeep;
    QString KeepUnreadable(const QString &path);
};
