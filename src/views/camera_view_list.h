#pragma once
// The camera view list: one host window and view per camera configuration,
// on the main window's scroll box. It owns the configuration list and is
// the only way the main window and the auxiliary windows reach the views.
// Main thread only.

#include "config/station_config.h"
#include "events/event_store.h"
#include "pipeline/camera_pipeline.h"
#include "views/camera_window.h"

#include <QFrame>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QScrollArea;
class CameraView;

// One camera: its configuration (shared with the list), host window and view.
class CameraSlot {
public:
    CameraSlot() = default;
    ~CameraSlot(); // shuts the view down, then frees the host window
    CameraSlot(const CameraSlot &) = delete;
    CameraSlot &operator=(const CameraSlot &) = delete;

    CameraConfig *configuration = nullptr; // not owned: the list's record
    CameraWindow *host = nullptr; // owned
    CameraView *view() const { return host ? host->view() : nullptr; }
    // Null when the view could not be built.
    CameraPipeline *pipeline() const;
    CameraMode mode() const { return pipeline() ? pipeline()->mode() : CameraMode::Off; }
    bool selected = false;
};

class CameraViewList : public QObject {
    Q_OBJECT
public:
    using LogHandler = std::function<void(const QString &title, const QString &description)>;

    // Creates the configuration list and loads the file; failures are ignored.
    CameraViewList(QScrollArea *scrollBox, const QString &fileName, LogHandler onLog = {});
    // Writes each host window's place into its configuration, writes the
    // file, then stops and frees every view.
    ~CameraViewList();
    CameraViewList(const CameraViewList &) = delete;
    CameraViewList &operator=(const CameraViewList &) = delete;

    // A given name is remembered; empty keeps the current one.
    void loadConfiguration(const QString &fileName = {});
    // Writes the configuration file; a failure leaves the old file, is
    // logged under "Configuration" and told on stderr, and gives false.
    bool saveConfiguration(const QString &fileName = {});
    // Why the last write failed; empty after a successful one.
    QString lastSaveError() const { return m_lastSaveError; }

    StationConfig &stationConfig() { return *m_stationConfig; }
    QString fileName() const { return m_fileName; }
    QScrollArea *scrollBox() const { return m_scrollBox; }

    int count() const { return int(m_items.size()); }
    CameraSlot *items(int index) const;
    CameraSlot *findByGuid(const QString &guid) const;
    CameraSlot *findByRecordingFile(const QString &fileName) const;
    int indexOf(const CameraSlot *form) const;

    // The station runs at most this many cameras; more in the file stay
    // there untouched, without a view.
    static constexpr int kMaxViews = 16;

    // A view for each camera of the file, the first kMaxViews only.
    void buildViews();
    void synchronize(StationConfig &newList);
    CameraSlot *addView(CameraConfig *configuration, int position = -1);
    void deleteView(int index);
    void stopView(int index);
    void clear();
    void renewRecordingFile(const QString &fileName);

    void selectCamera(CameraView *view, int cameraId);
    int selectedIndex() const;
    CameraWindow *selectedHost() const;

    void switchCameras(bool on, bool all);
    void setCameraMode(CameraMode mode, bool all);
    // Every recording camera goes to Live View (its files are finished);
    // cameras that are off or live stay as they are.
    void endRecordings();
    bool allSwitchedOff() const;
    void detachAll();
    void setDiskLow(bool diskLow);
    void toggleReplay();
    void setReplayPosition(int position);
    void setCompactHeader(bool compact);

    // Tiling presets: 0 "Default" (a grid by the number of views, every cell
    // the given size, from the first view), 1 2x2, 2 4x3, 3 4x4 (the given
    // area divided by the grid, from firstIndex). Every host window is hidden
    // first; those that get a cell are shown in it.
    void arrangeViews(int height, int width, int firstIndex, int preset);
    // Columns and rows of a preset for a number of views; empty for
    // "Default" without views or with more than 16.
    static QSize grid(int preset, int views);
    // How many views a page of the preset holds (0 for "Default": all).
    static int pageSize(int preset);

signals:
    // Every camera's events and mode changes, as its pipeline tells them.
    void cameraEvent(const CameraEvent &event);
    void modeChanged(CameraView *view, CameraMode mode);
    // The operator picked a view (its index in the list).
    void viewSelected(int index);

private:
    void log(const QString &title, const QString &text) const;
    void fitScrollContent();
    void applyChange(CameraConfig *live, CameraConfig &changed);
    void sortByCameraId();

    QScrollArea *m_scrollBox;
    QWidget *m_content = nullptr; // the scroll box's content: parent of the host windows
    QString m_fileName;
    QString m_lastSaveError;
    LogHandler m_onLog;
    std::unique_ptr<StationConfig> m_stationConfig;
    std::vector<std::unique_ptr<CameraSlot>> m_items;
    // The last disk-low flag handed down: views made later (at the first
    // show, by the options) take it too, so none records on a full disk
    // until the next check.
    bool m_diskLow = false;
};
