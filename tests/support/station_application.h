#pragma once
// The program's own application object for tests of its windows: made once
// per test program, on the offscreen platform, with the settings store in a
// folder of the test's own (pointed there before the application reads its
// paths, so no test meets the user's stored window places).

#include "app/application.h"
#include "app/window_settings.h"

#include <QSettings>
#include <QTemporaryDir>

namespace testsupport {

inline Application &stationApplication()
{
    static QTemporaryDir settingsHome;
    static int argc = 1;
    static char name[] = "uoculant_test";
    static char *argv[] = {name, nullptr};
    static Application *app = [] {
        qputenv("XDG_CONFIG_HOME", settingsHome.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new Application(argc, argv);
    }();
    return *app;
}

// Empties the station's settings store, so a test starts as on a new machine.
inline void clearStationSettings()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(WindowSettings::kOrganization),
        QString::fromLatin1(WindowSettings::kApplication))
        .clear();
}

} // namespace testsupport
