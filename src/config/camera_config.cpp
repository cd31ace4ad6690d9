#include "config/camera_config.h"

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

int32_t clampMotionSensitivity(int32_t value) { return value <= 0 ? 1 : (value > 9 ? 9 : value); }

void CameraConfig::setMotionSensitivity(int32_t value) { m_motionSensitivity = clampMotionSensitivity(value); }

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
    addNumericBoolElement("CameraDateTimeOverlay", cameraDateTimeOverlay, root);
    addNumericBoolElement("CameraLocationOverlay", cameraLocationOverlay, root);
    addElement("CameraOverlayFont", cameraOverlayFont, root);
    addElement("HTTPAddress", httpAddress, root);
    addIntElement("FrameRate", frameRate, root);
    addIntElement("MotionSensitivity", m_motionSensitivity, root);
    addIntElement("WindowHeight", windowHeight, root);
    addIntElement("WindowWidth", windowWidth, root);
    addIntElement("WindowLeft", windowLeft, root);
    addIntElement("WindowTop", windowTop, root);
    addNumericBoolElement("ImgStretch", stretchPicture, root);
    addNumericBoolElement("CameraShadowOverlay", cameraShadowOverlay, root);
    addIntElement("RecBeforeMotion", recBeforeMotion, root);
    addIntElement("RecAfterMotion", recAfterMotion, root);
    addIntElement("CameraResolution", cameraResolution, root);
    addElement("GUID", guid, root);
    addNumericBoolElement("UseProxy", useProxy, root);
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
