#pragma once
// The title bar's two indicators of the station's resources: the free space
// on the video folder's file system, which stops recording when it falls
// below the configured limit, and the load of the first processor.
// Main thread only.

#include "app/cpu_load.h"
#include "common/disk_space.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class CameraViewList;
struct MainWindowState;

class StationMonitors : public QObject {
    Q_OBJECT
public:
    using DiskReader = std::function<diskSpace::Reading(const QString &folder)>;

    StationMonitors(MainWindowState &state, QLabel *freeSpaceLabel, QProgressBar *cpuGauge, QObject *parent = nullptr);

    // May be missing.
    CameraViewList *viewList = nullptr;
    // Where the free space comes from; a test hands in its own readings.
    DiskReader diskReader = diskSpace::freeBytes;
    // Whether the events window is open, and today's date (a test moves it).
    std::function<bool()> eventsWindowOpen;
    std::function<QDate()> today;

    // Every 30 s, at the end of start-up and after the options: the label,
    // its colour and the disk-low flag of the window and of every view.
    void checkFreeSpace();
    // Every second: processor 0's load on the gauge. A failed sample keeps
    // the gauge as it was.
    void updateCpuGauge();
    // The source of processor samples (a test's own); starts afresh.
    void setCpuSource(CpuLoad::Source source);
    // The gauge's colour band: true from 90 up.
    bool cpuGaugeHot() const { return m_hot; }

signals:
    void logRecord(const QString &title, const QString &text);
    // The first check of a new day while the events window is open: the
    // window reloads its list.
    void eventsDayChanged();

private:
    void showCpuPosition(int position);

    MainWindowState &m_state;
    QLabel *m_freeSpaceLabel;
    QProgressBar *m_cpuGauge;
    CpuLoad m_cpuLoad;
    bool m_hot = false;
    bool m_gaugeStyled = false;
    QString m_diskFailure; // the folder whose query failed, told once
    QString m_cpuFailure; // the last failure of the gauge, told once
};
