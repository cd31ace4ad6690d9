// Event store of 50000 records: load, append and save times, and the save's
// throughput against a plain write of the same bytes.
// Run: build/bin/bench_event_store [folder]   (default: a temporary folder)

#include "events/event_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds on the monotonic clock, as a double so sub-millisecond times survive.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Deterministic for a given i. Camera ids cycle 1 to 16, dateTime grows by 1/86400 per index, and
// the file names end in i % 100000 padded to five digits, so i = 42 gives "00042".
CameraEvent sampleEvent(int i)
{
    CameraEvent e;
    e.eventType = CameraEventType::MotionDetected;
    e.dateTime = 46000.0 + i / 86400.0;
    e.frameNumber = i % 9000;
    e.positionSec = e.frameNumber / 7.0;
    e.cameraId = 1 + i % 16;
    e.cameraLocation = QStringLiteral("Loading Dock %1").arg(e.cameraId);
    e.videoFile = QStringLiteral("/srv/uoculant/video/Loading Dock %1_20251213_0%2.avi")
                      .arg(e.cameraId)
                      .arg(i % 100000, 5, 10, QLatin1Char('0'));
    e.imageFile = QStringLiteral("/srv/uoculant/images/Loading Dock %1_2025;12;13 01;%2.jpg")
                      .arg(e.cameraId)
                      .arg(i % 100000, 5, 10, QLatin1Char('0'));
    return e;
}

// Mean time of one append over `count` appends into a store already holding `size` records.
double appendMicros(int size, int count)
{
    // The capacity equals size, so every timed append below goes into a store already holding its
    // capacity.
    EventStore store(size, QString());
    for (int i = 0; i < size; ++i) {
        CameraEvent e = sampleEvent(i);
        store.append(e);
    }
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        CameraEvent e = sampleEvent(size + i);
        store.append(e);
    }
    // Milliseconds times 1000 over count gives microseconds per append: 40 ms for 20000 appends
    // gives 2 us.
    return msSince(start) * 1000.0 / count;
}

// A new file each time, as the save writes one (its temporary file).
bool plainWrite(const QString &path, const std::string &bytes, bool sync)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // ok is true only if every byte was written and the flush succeeded. The fsync result does not
    // affect it.
    const bool ok = file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size())
        && file.flush();
    if (sync)
        ::fsync(file.handle());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // An optional folder from the command line, otherwise the temporary folder, removed when tmp
    // goes out of scope.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString storePath = folder + QStringLiteral("/events.xml");
    const QString plainPath = folder + QStringLiteral("/plain.bin");
    constexpr int kRecords = 50000;
    constexpr int kRounds = 9;

    {
        EventStore store(kRecords, storePath);
        // Drops whatever an earlier run left at storePath, so the file holds exactly kRecords
        // records.
        store.clear();
        for (int i = 0; i < kRecords; ++i) {
            CameraEvent e = sampleEvent(i);
            store.append(e);
        }
        store.save();
    }

    // Each figure keeps the minimum over kRounds, starting from 1e9 so the first round always
    // replaces it.
    double loadMs = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        EventStore store(kRecords, storePath);
        loadMs = std::min(loadMs, msSince(start));
        // A load that returned fewer records is not counted as a fast one: the run stops with exit
        // code 1.
        if (store.count() != kRecords) {
            std::fprintf(stderr, "load gave %d records\n", store.count());
            return 1;
        }
    }

    EventStore store(kRecords, storePath);
    // Serialised once, so every plain write puts down the same fixed byte count that mb is based
    // on.
    const std::string bytes = store.toXml();
    double saveMs = 1e9, plainSyncMs = 1e9, plainMs = 1e9, serialiseMs = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        CameraEvent e = sampleEvent(kRecords + r);
        store.append(e); // makes the store dirty, as the timer's save finds it
        auto start = Clock::now();
        if (!store.save()) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        saveMs = std::min(saveMs, msSince(start));
        start = Clock::now();
        // Serialising is timed apart from the save, to show how much of the save it accounts for.
        const std::string text = store.toXml();
        serialiseMs = std::min(serialiseMs, msSince(start));
        start = Clock::now();
        // The synced write goes first, then the unsynced one, to the same path, each recreating
        // the file.
        plainWrite(plainPath, bytes, true);
        plainSyncMs = std::min(plainSyncMs, msSince(start));
        start = Clock::now();
        plainWrite(plainPath, bytes, false);
        plainMs = std::min(plainMs, msSince(start));
    }
    // Decimal megabytes. Throughput is mb / ms × 1000, so 12 MB in 60 ms gives 200 MB/s.
    const double mb = bytes.size() / 1e6;

    std::printf("event store, %d records, %.1f MB file (best of %d)\n", kRecords, mb, kRounds);
    std::printf("load                      %8.1f ms\n", loadMs);
    std::printf("save (serialise+write+sync+rename) %8.1f ms  %7.1f MB/s\n", saveMs, mb / saveMs * 1000);
    std::printf("  serialise alone         %8.1f ms\n", serialiseMs);
    // The save must reach the disk before its rename to be atomic, so the
    // comparison that counts is against a plain write that syncs too.
    std::printf("plain write + fsync       %8.1f ms  %7.1f MB/s  save/plain speed %.2f\n", plainSyncMs,
        mb / plainSyncMs * 1000, plainSyncMs / saveMs);
    // The ratio is plain time over save time: plain 50 ms against save 100 ms gives 0.50, half the
    // plain speed.
    std::printf("plain write, no fsync     %8.1f ms  %7.1f MB/s  save/plain speed %.2f\n", plainMs, mb / plainMs * 1000,
        plainMs / saveMs);
    // Each size builds and fills a new store outside the timed part, so the 50000 fill adds no
    // time to its figure.
    const int sizes[] = {100, 1000, 10000, 50000};
    for (int size : sizes)
        std::printf(
            "append into %5d records %8.2f us per append (trimming one each)\n", size, appendMicros(size, 20000));
    return 0;
}
