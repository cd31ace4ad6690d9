/*
 * Turns camera settings into and out of their XML form, and converts the overlay font text,
 * colours and mode names used with them. One static field table in CameraConfig::xmlFields ties
 * each element to its member, its read default and whether it counts in comparison. isEqual,
 * getAsXml and setAsXml all walk that table, so a field added there is written, read and compared
 * at once. Font text is split into name, size and colour, and colours are held as 00BBGGRR numbers
 * that the two QColor helpers unpack and repack.
 */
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
    // Reached only for a value outside the four enumerators, such as one cast from an unchecked
    // integer; such a value is named Off.
    return QStringLiteral("Off");
}

// ---- font specification ----

namespace {

// Pairs a colour identifier with its value; colorToText and textToColor both scan kNamedColors,
// which is made of these.
struct NamedColor {
    const char *name;
    uint32_t value; // 00BBGGRR
};

// Each value occurs once, so a colour written by name reads back to the same number. Names match
// on read in any letter case but are always written in this spelling.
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

// Takes its argument by value, so replace works on a copy and the caller's part is left untouched.
QString underscoresToSpaces(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

} // namespace

// A value not in the table is written as a number: 0x123456 gives "$00123456", because arg pads to
// 8 digits with zeros and toUpper raises the hex letters.
QString colorToText(uint32_t color)
{
    for (const NamedColor &named : kNamedColors)
        if (named.value == color)
            return QString::fromLatin1(named.name);
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

// A name is tried before any number. On failure false is returned and color is left as it was.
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
    // A negative number keeps its bit pattern, so -1 becomes 0xFFFFFFFF.
    color = static_cast<uint32_t>(value);
    return true;
}

// The lowest byte is red, the next green and the third blue; the top byte is dropped. Example:
// clYellow 0x00FFFF gives red 255, green 255, blue 0.
QColor fontColorToQColor(uint32_t color)
{
    return QColor(
        static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
}

// Alpha is ignored and the top byte is always zero. Any colour whose top byte is zero therefore
// comes back unchanged after a round trip through fontColorToQColor.
uint32_t qColorToFontColor(const QColor &color)
{
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8)
        | (static_cast<uint32_t>(color.blue()) << 16);
}

// Trace: "Times New Roman:10:clRed" becomes "Times_New_Roman:10:clRed" and splits into three
// parts, giving name "Times New Roman", size 10 and colour 0x0000FF. Parts after the third are
// ignored.
FontSpec parseFontSpec(const QString &text)
{
    FontSpec font;
    QString spaced = text;
    // Spaces travel as "_" so a split cannot lose them; "_" in a stored name
    // therefore reads back as a space.
    const QStringList parts = spaced.replace(QLatin1Char(' '), QLatin1Char('_')).split(QLatin1Char(':'));
    // Empty text keeps all three defaults. Any other text gives at least one part, because split
    // always returns one or more elements.
    if (text.isEmpty())
        return font;
    if (parts.size() > 0)
        font.name = underscoresToSpaces(parts.at(0));
    // A missing size keeps 8, and an unreadable one also gives 8 through the fallback argument.
    if (parts.size() > 1)
        font.size = XmlRecord::textToInt(underscoresToSpaces(parts.at(1)), 8);
    if (parts.size() > 2) {
        uint32_t color = 0;
        // An unreadable colour becomes black rather than keeping an earlier value; a missing third
        // part keeps the default, which is also black.
        font.color = textToColor(underscoresToSpaces(parts.at(2)), color) ? color : 0x000000;
    }
    return font;
}

// Spaces in the name are written as they are, and parseFontSpec's underscore step keeps them on
// the way back in. Example: Arial, 8, 0x00FFFF gives "Arial:8:clYellow".
QString formatFontSpec(const FontSpec &font)
{
    return font.name + QLatin1Char(':') + QString::number(font.size) + QLatin1Char(':') + colorToText(font.color);
}

// ---- one camera ----

CameraConfig::CameraConfig() : guid(newGuid()) { }

// Gives the braced form in upper case; a new value is made for each constructed camera.
QString CameraConfig::newGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// Examples: 0 and -3 give 1, 12 gives 9, and 5 stays 5.
int32_t clampMotionSensitivity(int32_t value) { return value <= 0 ? 1 : (value > 9 ? 9 : value); }

void CameraConfig::setMotionSensitivity(int32_t value) { m_motionSensitivity = clampMotionSensitivity(value); }

// Each entry ties an element name either to a member or to a getter and setter pair, optionally
// with a read default; for example, unreadable WindowHeight text gives 260.
XmlFields<CameraConfig> CameraConfig::xmlFields()
{
    using F = XmlField<CameraConfig>;
    static constexpr std::array kFields{
        F::text("CameraName", &CameraConfig::cameraName),
        F::integer("CameraID", &CameraConfig::cameraId),
        F::text("CameraModel", &CameraConfig::cameraModel),
        F::text("CameraLocation", &CameraConfig::cameraLocation),
        F::text("CameraUsername", &CameraConfig::cameraUsername),
        F::text("CameraPassword", &CameraConfig::cameraPassword),
        F::text("CameraCodec", &CameraConfig::cameraCodec),
        F::boolean("CameraStateOn", &CameraConfig::cameraStateOn).notCompared(),
        // Only the four known modes can be held; anything else is off.
        F::integer(
            "CameraMode", [](const CameraConfig &c) { return static_cast<int32_t>(c.cameraMode); },
            [](CameraConfig &c, int32_t mode) {
                // Any value below 0 or above ContinuousRecording is stored as Off rather than cast
                // into the enum.
                c.cameraMode = (mode >= 0 && mode <= static_cast<int32_t>(CameraMode::ContinuousRecording))
                    ? static_cast<CameraMode>(mode)
                    : CameraMode::Off;
            })
            .notCompared(),
        F::numericBool("CameraDateTimeOverlay", &CameraConfig::cameraDateTimeOverlay),
        F::numericBool("CameraLocationOverlay", &CameraConfig::cameraLocationOverlay),
        F::text("CameraOverlayFont", &CameraConfig::cameraOverlayFont),
        F::text("HTTPAddress", &CameraConfig::httpAddress),
        F::integer("FrameRate", &CameraConfig::frameRate),
        // As the file holds it: only the setter clamps.
        F::integer("MotionSensitivity", &CameraConfig::m_motionSensitivity),
        F::integer("WindowHeight", &CameraConfig::windowHeight, 260).notCompared(),
        F::integer("WindowWidth", &CameraConfig::windowWidth, 340).notCompared(),
        // An unreadable position places the window as newCamera would, by
        // the number read so far.
        F::integer("WindowLeft", &CameraConfig::windowLeft, [](const CameraConfig &c) { return 10 * c.cameraId; })
            .notCompared(),
        F::integer("WindowTop", &CameraConfig::windowTop, [](const CameraConfig &c) { return 10 * c.cameraId; })
            .notCompared(),
        F::numericBool("ImgStretch", &CameraConfig::stretchPicture),
        F::numericBool("CameraShadowOverlay", &CameraConfig::cameraShadowOverlay),
        F::integer("RecBeforeMotion", &CameraConfig::recBeforeMotion).notCompared(),
        F::integer("RecAfterMotion", &CameraConfig::recAfterMotion).notCompared(),
        F::integer("CameraResolution", &CameraConfig::cameraResolution),
        F::text("GUID", &CameraConfig::guid).notCompared(),
        F::numericBool("UseProxy", &CameraConfig::useProxy),
        F::integer("PanTiltX", &CameraConfig::panTiltX).notCompared(),
        F::integer("PanTiltY", &CameraConfig::panTiltY).notCompared(),
        F::record<&CameraConfig::m_configPost>(ModelProtocol::kElementName),
        F::record<&CameraConfig::m_panTilt>(PanTiltSettings::kElementName),
    };
    return kFields;
}

// Compares through the same table the reader and writer use, so the notCompared marks there decide
// which members count.
bool CameraConfig::isEqual(const CameraConfig &other) const { return equalFields(*this, other, xmlFields()); }

// Writes under kElementName, the same name setAsXml expects, so a written camera reads back into
// the same fields.
pugi::xml_node CameraConfig::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void CameraConfig::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }
