#pragma once
// One camera as the operator set it up, with its mode and overlay font. The
// file form keeps the element names and the two boolean forms earlier
// versions wrote.

#include "config/camera_catalog.h"
#include "config/xml_record.h"

#include <QColor>
#include <QString>
#include <cstdint>

// ---- camera mode ----

enum class CameraMode : uint8_t { Off, Live, MotionRecording, ContinuousRecording };

// "Off", "Live View", "Live View and Motion Recording", "Live View and Continuous Recording".
QString cameraModeText(CameraMode mode);

// ---- font specification ----

// The overlay font as stored: "Name:Size:Colour", e.g. "Arial:8:clYellow".
// Colour is 00BBGGRR (lowest byte red); style is not stored.
struct FontSpec {
    QString name = QStringLiteral("Arial");
    int32_t size = 8;
    uint32_t color = 0x000000; // clBlack

    bool operator==(const FontSpec &) const = default;
};

// Never fails: unreadable parts fall back to Arial, 8, clBlack.
FontSpec parseFontSpec(const QString &text);
QString formatFontSpec(const FontSpec &font);
// "clYellow" for a named colour, else "$" and 8 upper-case hex digits.
QString colorToText(uint32_t color);
// A colour identifier (any letter case) or a number ("$"/0x hex or decimal).
bool textToColor(const QString &text, uint32_t &color);
// 00BBGGRR to an opaque QColor.
QColor fontColorToQColor(uint32_t color);
uint32_t qColorToFontColor(const QColor &color);

// Motion sensitivity as the dialogs offer it: below 1 becomes 1, above 9 becomes 9.
int32_t clampMotionSensitivity(int32_t value);

// ---- one camera ----

class CameraConfig : public XmlRecord {
public:
    static constexpr const char *kElementName = "CameraConfig";

    CameraConfig();

    CameraMode cameraMode = CameraMode::Off;
    bool cameraDateTimeOverlay = false;
    bool cameraLocationOverlay = false;
    bool cameraStateOn = false;
    int32_t cameraId = 0;
    QString cameraPassword; // kept in plain text in the file; never log it
    QString cameraUsername;
    QString cameraLocation;
    QString cameraOverlayFont; // font specification
    QString cameraModel; // catalogue key "manufacturer model"
    QString cameraCodec;
    QString cameraName;
    int32_t frameRate = 0; // 0: automatic
    QString httpAddress; // host[:port], no scheme
    int32_t windowWidth = 340;
    int32_t windowHeight = 260;
    int32_t windowLeft = 10;
    int32_t windowTop = 10;
    bool stretchPicture = false;
    bool cameraShadowOverlay = false;
    int32_t recAfterMotion = 0;
    int32_t recBeforeMotion = 0;
    int32_t cameraResolution = 0; // indexvalue of a catalogue resolution
    QString guid; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", never changed
    bool useProxy = false;
    int32_t panTiltX = 0;
    int32_t panTiltY = 0;

    // Setting clamps to 1..9; reading the file stores the number as it is.
    int32_t motionSensitivity() const { return m_motionSensitivity; }
    void setMotionSensitivity(int32_t value);

    ModelProtocol &configPost() { return m_configPost; }
    PanTiltSettings &panTilt() { return m_panTilt; }
    const ModelProtocol &configPost() const { return m_configPost; }
    const PanTiltSettings &panTilt() const { return m_panTilt; }

    // Same settings that matter to the camera and its view; window placement,
    // identity, mode, pan/tilt point and the model copies do not count.
    bool isEqual(const CameraConfig &other) const;

    static QString newGuid();

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    int32_t m_motionSensitivity = 0;
    ModelProtocol m_configPost;
    PanTiltSettings m_panTilt;

    static XmlFields<CameraConfig> xmlFields();
};
