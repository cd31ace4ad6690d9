#pragma once
// The load of each processor from its idle time between two samples: one
// minus the idle time gained divided by the time gone by. On Linux both
// come from /proc/stat, counted in the kernel's ticks per processor.
// Main thread only.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class CpuLoad {
public:
    // The text of /proc/stat; a test hands in its own. An empty text, or a
    // throw, is a failed sample.
    using Source = std::function<QByteArray()>;

    explicit CpuLoad(Source source = {});

    // Takes a sample. The number of processors is fixed at the first one.
    // Throws std::runtime_error when the source cannot be read or holds no
    // processor; the previous samples are then kept.
    void sample();
    // 0 outside 0..processorCount()-1 or while no time has gone by between
    // the last two samples; the first sample compares against zeros.
    double load(int index) const;
    int processorCount() const { return int(m_idle.size()); }

    // The gauge's position (0..100) for a load, and whether it shows hot.
    static int gaugePosition(double load);
    static bool hot(int position) { return position >= 90; }

private:
    Source m_source;
    bool m_started = false;
    // Per processor: cumulative idle ticks and all ticks, now and before.
    std::vector<uint64_t> m_idle, m_previousIdle, m_time, m_previousTime;
};
