#pragma once
// Values kept between runs in the user's settings store: the main window's
// placement (in two copies) and the camera header size. Native format in
// the user's configuration location, organisation "Brenlow". Other windows
// keep their placement in a section of their own name.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

class WindowSettings {
public:
    static constexpr const char *kOrganization = "Brenlow";
    static constexpr const char *kApplication = "Video Security";
    static constexpr const char *kPlacementCopyApplication = "Network Video Monitoring";
    static constexpr const char *kSection = "frmMain";

    // Reads "TRUE", "YES", "Y" as true and "FALSE", "NO", "N" as false, in
    // any letter case; anything else is no boolean.
    static std::optional<bool> textToBool(const QString &text);
    static QString boolToText(bool value);

    // Values of "Video Security/frmMain".
    static bool readBool(const QString &name, bool fallback);
    static void writeBool(const QString &name, bool value);

    // The window placement; read from the first copy, or the second when
    // the first is missing. Writing updates both copies.
    static QByteArray readPlacement();
    static void writePlacement(const QByteArray &placement);

    // The placement of another window, kept in its own section named after
    // the window ("frmEvents", "frmRecordings", ...).
    static QByteArray readWindowPlacement(const QString &windowName);
    static void writeWindowPlacement(const QString &windowName, const QByteArray &placement);
    // Another value of such a window (a splitter's height...); invalid when
    // never written.
    static QVariant readWindowValue(const QString &windowName, const QString &key);
    static void writeWindowValue(const QString &windowName, const QString &key, const QVariant &value);
};
