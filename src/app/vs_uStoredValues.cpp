/*
 * Reads and writes the station's persistent values through QSettings in native format and user
 * scope, building a fresh settings object for each call. Booleans are stored as text under the
 * frmMain section. The main window placement is stored under one key in two application stores,
 * and reads fall back from the first store to the second.
 */
#include "app/vs_uStoredValues.h"

#include <QSettings>

namespace {

// The same key Key("Placement") would give; it is used in both application stores.
const QString placementKey = QStringLiteral("frmMain/Placement");

// Prefixes the section name: Key("X") gives "frmMain/X".
QString Key(const QString &name) { return QString::fromLatin1(TStoredValues::Section) + QLatin1Char('/') + name; }

QSettings Store(const char *application)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(TStoredValues::Organization),
                     QString::fromLatin1(application));
}

} // namespace

std::optional<bool> TStoredValues::TextToBool(const QString &text)
{
    // The text is trimmed and upper-cased first, so " yes " is true, while "1" or "" give no
    // value.
    const QString upper = text.trimmed().toUpper();
    if (upper == QLatin1String("TRUE") || upper == QLatin1String("YES") || upper == QLatin1String("Y"))
        return true;
    if (upper == QLatin1String("FALSE") || upper == QLatin1String("NO") || upper == QLatin1String("N"))
        return false;
    return std::nullopt;
}

QString TStoredValues::BoolToText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

bool TStoredValues::ReadBool(const QString &name, bool fallback)
{
    QSettings settings = Store(Application);
    const QVariant value = settings.value(Key(name));
    if (!value.isValid())
        return fallback;
    // A missing key and text that TextToBool rejects both give the fallback.
    return TextToBool(value.toString()).value_or(fallback);
}

void TStoredValues::WriteBool(const QString &name, bool value)
{
    QSettings settings = Store(Application);
    settings.setValue(Key(name), BoolToText(value));
}

QByteArray TStoredValues::ReadPlacement()
{
    for (const char *application : {Application, PlacementCopyApplication}) {
        QSettings settings = Store(application);
        const QByteArray placement = settings.value(placementKey).toByteArray();
        // An empty placement counts as missing, so the second store is consulted next.
        if (!placement.isEmpty())
            return placement;
    }
    return {};
}

void TStoredValues::WritePlacement(const QByteArray &placement)
{
    for (const char *application : {Application, PlacementCopyApplication}) {
        QSettings settings = Store(application);
        settings.setValue(placementKey, placement);
    }
}
