#pragma once
// The main window's state that its helpers share.

#include <QDateTime>

#include <cstdint>

// The main window's state shared with the title bar behaviours.
struct MainWindowState {
    // The last global camera command: 0 all off, 1 all on (Live View),
    // 2 all in motion recording, 3 all in continuous recording.
    uint8_t globalMode = 0;
    int pageStart = 0; // index of the first view on the current page
    uint8_t tilingPreset = 0; // 0 Default, 1 2x2, 2 4x3, 3 4x4
    bool diskLow = false;
    // Set when the session or a signal ends the station: the close is then
    // accepted even with cameras switched on.
    bool sessionEnding = false;
    qint64 eventsDay = 0; // day (Julian day number) the events window was last reloaded
    bool smallHeader = false;
    QDateTime lastReplayTouch;
};
