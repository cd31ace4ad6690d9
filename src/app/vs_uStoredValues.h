#pragma once
// Values kept between runs in the user's settings store: the main window's
// placement (in two copies) and the camera header size. Native format in
// the user's configuration location, organisation "Brenlow".

#include <QByteArray>
#include <QString>
#include <optional>

class TStoredValues {
public:
    static constexpr const char *Organization = "Brenlow";
    static constexpr const char *Application = "Video Security";
    static constexpr const char *PlacementCopyApplication = "Network Video Monitoring";
    static constexpr const char *Section = "frmMain";

    // Reads "TRUE", "YES", "Y" as true and "FALSE", "NO", "N" as false, in
    // any letter case; anything else is no boolean.
    static std::optional<bool> TextToBool(const QString &text);
    static QString BoolToText(bool value);

    // Values of "Video Security/frmMain".
    static bool ReadBool(const QString &name, bool fallback);
    static void WriteBool(const QString &name, bool value);

    // The window placement; read from the first copy, or the second when
    // the first is missing. Writing updates both copies.
    static QByteArray ReadPlacement();
    static void WritePlacement(const QByteArray &placement);
};
