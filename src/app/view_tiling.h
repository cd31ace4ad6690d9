#pragma once
// The "Tile " menu and the paging of the camera windows: the windows are
// arranged in a grid when the operator asks for it, one page of cameras at
// a time for the fixed grids. Main thread only.

#include <QObject>

class QAbstractScrollArea;
class QAction;
class QWidget;
class CameraViewList;
struct MainWindowState;

class ViewTiling : public QObject {
    Q_OBJECT
public:
    // The cell of "Default" when no view gives one.
    static constexpr int kDefaultWidth = 240, kDefaultHeight = 200;

    explicit ViewTiling(MainWindowState &state, QObject *parent = nullptr);

    // Set by the window; any may be missing.
    CameraViewList *viewList = nullptr;
    QAbstractScrollArea *viewArea = nullptr;
    QWidget *nextButton = nullptr;
    QWidget *previousButton = nullptr;
    QAction *nextAction = nullptr;
    QAction *previousAction = nullptr;
    QAction *pageMenuAction = nullptr;

    // Arranges the views with a preset (0 Default, 1 2x2, 2 4x3, 3 4x4). The
    // preset that is current turns a page forward or backward; another
    // starts at the first page.
    void tile(int preset, bool forward);
    void next();
    void previous();

private:
    MainWindowState &m_state;
};
