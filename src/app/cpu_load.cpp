/*
 * Reads /proc/stat, or the text a test supplies, into per-processor idle and total tick counters.
 * The growth between the last two samples becomes a load from 0 to 1. sample moves the current
 * counters into the previous ones before storing the new ones, so load always compares the two
 * latest samples. The processor count is fixed by the first successful sample.
 */
#include "app/cpu_load.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>

namespace {

QByteArray readProcStat()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/stat: " + file.errorString().toStdString());
    return file.readAll();
}

struct Counters {
    uint64_t idle = 0, total = 0;
};

// "cpuN user nice system idle iowait irq softirq steal ...": idle time is
// idle plus waiting for input; guest time is already part of user time.
std::vector<Counters> parse(const QByteArray &text)
{
    std::vector<Counters> processors;
    for (const QByteArray &line : text.split('\n')) {
        // Only per-processor lines pass: the summary line "cpu " has a space, not a digit, after
        // "cpu".
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            throw std::runtime_error("unexpected processor line in /proc/stat");
        Counters c;
        // Fields 1 to 8 are summed, and fields 4 and 5 count as idle: "cpu0 10 0 5 80 5" gives a
        // total of 100 and idle of 85.
        for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
            bool ok = false;
            const uint64_t value = fields[i].toULongLong(&ok);
            if (!ok)
                throw std::runtime_error("unexpected processor line in /proc/stat");
            c.total += value;
            if (i == 4 || i == 5)
                c.idle += value;
        }
        processors.push_back(c);
    }
    if (processors.empty())
        throw std::runtime_error("no processor in /proc/stat");
    return processors;
}

} // namespace

CpuLoad::CpuLoad(Source source) : m_source(source ? std::move(source) : Source(readProcStat)) { }

void CpuLoad::sample()
{
    // Parsing comes first, so a throw leaves every stored counter untouched.
    const std::vector<Counters> now = parse(m_source());
    if (!m_started) {
        m_started = true;
        const size_t n = now.size();
        m_idle.assign(n, 0);
        m_previousIdle.assign(n, 0);
        m_time.assign(n, 0);
        m_previousTime.assign(n, 0);
    }
    // A processor taken off line keeps its last values (its load reads 0).
    for (size_t i = 0; i < m_idle.size(); ++i) {
        m_previousIdle[i] = m_idle[i];
        m_previousTime[i] = m_time[i];
        if (i < now.size()) {
            m_idle[i] = now[i].idle;
            m_time[i] = now[i].total;
        }
    }
}

double CpuLoad::load(int index) const
{
    if (index < 0 || index >= processorCount())
        return 0;
    const size_t i = size_t(index);
    if (m_time[i] <= m_previousTime[i])
        return 0;
    const double idle = m_idle[i] >= m_previousIdle[i] ? double(m_idle[i] - m_previousIdle[i]) : 0.0;
    // Totals going from 1000 to 1100 and idle going from 800 to 870 give 1 - 70/100 = 0.3.
    return std::clamp(1.0 - idle / double(m_time[i] - m_previousTime[i]), 0.0, 1.0);
}

// A load of 0.895 rounds to 90, which hot counts as hot.
int CpuLoad::gaugePosition(double load) { return std::clamp(int(std::lround(load * 100.0)), 0, 100); }
