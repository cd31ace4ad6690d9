/*
 * Drives the title bar's free-space label and processor gauge from calls its owner makes, writing
 * the disk-low flag and the events day into the shared MainWindowState. checkFreeSpace reads the
 * video folder and its limit through the optional view list, queries the replaceable disk reader,
 * and passes the low flag to the label, the state and the views. updateCpuGauge samples CpuLoad
 * and hands the gauge position to showCpuPosition, which restyles the bar only when its colour
 * band changes. A failure that repeats is logged once, until a success clears it.
 */
#include "app/station_monitors.h"

#include "app/main_window_state.h"
#include "views/camera_view_list.h"

#include <QLabel>
#include <QProgressBar>

StationMonitors::StationMonitors(
    MainWindowState &state, QLabel *freeSpaceLabel, QProgressBar *cpuGauge, QObject *parent)
    : QObject(parent), m_state(state), m_freeSpaceLabel(freeSpaceLabel), m_cpuGauge(cpuGauge)
{
    setObjectName(QStringLiteral("StationMonitors"));
}

void StationMonitors::checkFreeSpace()
{
    m_state.diskLow = false;
    // Without a view list the folder is empty and the limit 0, and the reader is still asked about
    // the empty folder.
    const QString folder = viewList ? viewList->stationConfig().folderVideoFiles : QString();
    const int limit = viewList ? viewList->stationConfig().folderFreeSpaceLimit : 0;
    const diskSpace::Reading reading = diskReader ? diskReader(folder) : diskSpace::Reading{};
    const diskSpace::Status status = diskSpace::status(reading, limit);
    if (reading.totalBytes <= 0) {
        // Told once per folder, not every 30 s while it stays unreadable.
        if (m_diskFailure != folder && !folder.isEmpty())
            emit logRecord(QStringLiteral("Disk Space"),
                QStringLiteral("The free space of the video folder %1 cannot be read").arg(folder));
        // An empty folder is remembered here but never logged.
        m_diskFailure = folder;
    } else {
        m_diskFailure.clear();
    }
    m_state.diskLow = status.diskLow;
    m_freeSpaceLabel->setText(status.text);
    m_freeSpaceLabel->setAccessibleName(status.text.isEmpty() ? QStringLiteral("Free disk space") : status.text);
    if (viewList)
        viewList->setDiskLow(status.diskLow);
    // The title bar's own colour stands for "black" on its dark background.
    m_freeSpaceLabel->setStyleSheet(status.diskLow ? QStringLiteral("QLabel { color: rgb(255, 0, 0); }") : QString());

    const qint64 day = (today ? today() : QDate::currentDate()).toJulianDay();
    // eventsDay only moves forward, so the signal fires at the first check of each later day while
    // the window is open.
    if (eventsWindowOpen && eventsWindowOpen() && day > m_state.eventsDay) {
        m_state.eventsDay = day;
        emit eventsDayChanged();
    }
}

// A fresh CpuLoad drops the earlier samples, so the next load comes only from this source's
// readings.
void StationMonitors::setCpuSource(CpuLoad::Source source) { m_cpuLoad = CpuLoad(std::move(source)); }

void StationMonitors::updateCpuGauge()
{
    try {
        // A throwing sample skips the gauge update, so the gauge keeps its last position.
        m_cpuLoad.sample();
        showCpuPosition(CpuLoad::gaugePosition(m_cpuLoad.load(0)));
        // Cleared so that the same failure is logged again if it comes back.
        m_cpuFailure.clear();
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        if (why != m_cpuFailure)
            emit logRecord(QStringLiteral("CPU Usage"), why);
        m_cpuFailure = why;
    }
}

void StationMonitors::showCpuPosition(int position)
{
    m_cpuGauge->setValue(position);
    const bool hot = CpuLoad::hot(position);
    // m_gaugeStyled makes the first call apply a style even though m_hot starts false. After that,
    // the style sheet changes only when the band flips, for example from position 85 to 92 (hot
    // from 90).
    if (m_gaugeStyled && hot == m_hot)
        return;
    m_hot = hot;
    m_gaugeStyled = true;
    m_cpuGauge->setStyleSheet(hot
            ? QStringLiteral("QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, "
                             "x2:1, y2:0, stop:0 rgb(238, 43, 15), stop:1 rgb(254, 224, 158)); }")
            : QStringLiteral("QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, "
                             "x2:1, y2:0, stop:0 rgb(41, 211, 49), stop:1 rgb(173, 238, 173)); }"));
}
