/*
 * Uses the same persistent store as the main window values, with per-window sections added. Each
 * call builds its own QSettings in native format and user scope. Booleans are stored as text under
 * frmMain, and the main placement under one key in two application stores. The placement and other
 * values of any other window go, in the first store only, under a section named after that window.
 */
#include "app/window_settings.h"

#include <QSettings>

namespace {

const QString kPlacementKey = QStringLiteral("frmMain/Placement");

// key("X") gives "frmMain/X".
QString key(const QString &name) { return QString::fromLatin1(WindowSettings::kSection) + QLatin1Char('/') + name; }

QSettings store(const char *application)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(WindowSettings::kOrganization),
        QString::fromLatin1(application));
}

} // namespace

std::optional<bool> WindowSettings::textToBool(const QString &text)
{
    // " yes " is true after trimming and upper-casing; "1" or "" give no value.
    const QString upper = text.trimmed().toUpper();
    if (upper == QLatin1String("TRUE") || upper == QLatin1String("YES") || upper == QLatin1String("Y"))
        return true;
    if (upper == QLatin1String("FALSE") || upper == QLatin1String("NO") || upper == QLatin1String("N"))
        return false;
    return std::nullopt;
}

QString WindowSettings::boolToText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

bool WindowSettings::readBool(const QString &name, bool fallback)
{
    QSettings settings = store(kApplication);
    const QVariant value = settings.value(key(name));
    if (!value.isValid())
        return fallback;
    // A missing key and unrecognised text both give the fallback.
    return textToBool(value.toString()).value_or(fallback);
}

void WindowSettings::writeBool(const QString &name, bool value)
{
    QSettings settings = store(kApplication);
    settings.setValue(key(name), boolToText(value));
}

QByteArray WindowSettings::readPlacement()
{
    for (const char *application : {kApplication, kPlacementCopyApplication}) {
        QSettings settings = store(application);
        const QByteArray placement = settings.value(kPlacementKey).toByteArray();
        // An empty placement counts as missing, so the second store is read next.
        if (!placement.isEmpty())
            return placement;
    }
    return {};
}

void WindowSettings::writePlacement(const QByteArray &placement)
{
    for (const char *application : {kApplication, kPlacementCopyApplication}) {
        QSettings settings = store(application);
        settings.setValue(kPlacementKey, placement);
    }
}

QByteArray WindowSettings::readWindowPlacement(const QString &windowName)
{
    QSettings settings = store(kApplication);
    // readWindowPlacement("frmEvents") reads "frmEvents/Placement"; an absent value gives an empty
    // array.
    return settings.value(windowName + QStringLiteral("/Placement")).toByteArray();
}

void WindowSettings::writeWindowPlacement(const QString &windowName, const QByteArray &placement)
{
    QSettings settings = store(kApplication);
    settings.setValue(windowName + QStringLiteral("/Placement"), placement);
}

QVariant WindowSettings::readWindowValue(const QString &windowName, const QString &key)
{
    QSettings settings = store(kApplication);
    // No conversion is done: callers get the stored QVariant, or an invalid one.
    return settings.value(windowName + QLatin1Char('/') + key);
}

void WindowSettings::writeWindowValue(const QString &windowName, const QString &key, const QVariant &value)
{
    QSettings settings = store(kApplication);
    settings.setValue(windowName + QLatin1Char('/') + key, value);
}
