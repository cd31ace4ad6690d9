// The events window on a store of 50,000 events, as the station keeps at
// most: opening it (the rows loaded and sorted by time, first paint),
// scrolling through the table page by page with a paint per page, sorting
// by each column and back, a new event arriving, deleting 100 selected
// rows with their records, and deleting all. Times in milliseconds; each paint is a real one
// into the window's backing store on the offscreen platform.
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_events_window [events]

#include "dialogs/events_window.h"
#include "events/event_store.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

CameraEvent sampleEvent(int i)
{
    CameraEvent e;
    e.eventType = static_cast<CameraEventType>(i % 8);
    e.dateTime = 46000.0 + i / 8640.0;
    e.frameNumber = i % 9000;
    e.positionSec = e.frameNumber / 7.0;
    e.cameraId = 1 + i % 16;
    e.cameraLocation = QStringLiteral("Loading Dock %1").arg(e.cameraId);
    e.videoFile = QStringLiteral("/srv/uoculant/video/Loading Dock %1_20251213_0%2.avi").arg(e.cameraId).arg(i);
    return e;
}

void paintNow(QWidget *widget)
{
    widget->repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : EventStore::kMaxEvents;

    EventStore store(count, QString());
    for (int i = 0; i < count; ++i) {
        CameraEvent e = sampleEvent(i);
        store.append(e);
    }
    std::printf("events window on %d events\n", store.count());

    auto start = Clock::now();
    auto *window = new EventsWindow(&store);
    window->show();
    paintNow(window);
    std::printf("  open (load, sort by time, first paint)  %8.1f ms\n", msSince(start));

    QTreeView *table = window->table();
    QScrollBar *bar = table->verticalScrollBar();
    const int pages = 200;
    start = Clock::now();
    for (int page = 0; page < pages; ++page) {
        bar->setValue(bar->value() + bar->pageStep());
        paintNow(table->viewport());
    }
    std::printf(
        "  scroll one page and paint               %8.3f ms per page (%d pages)\n", msSince(start) / pages, pages);
    start = Clock::now();
    table->scrollToBottom();
    paintNow(table->viewport());
    std::printf("  jump to the end and paint               %8.3f ms\n", msSince(start));

    const char *names[] = {"type", "camera", "location", "time"};
    for (int column = 0; column < EventTableModel::ColumnCount; ++column)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            start = Clock::now();
            table->sortByColumn(column, order);
            paintNow(table->viewport());
            std::printf("  sort by %-8s %-10s and paint      %8.1f ms\n", names[column],
                order == Qt::AscendingOrder ? "ascending" : "descending", msSince(start));
        }

    start = Clock::now();
    {
        CameraEvent e = sampleEvent(count);
        store.append(e);
        window->addEvent(e);
        paintNow(table->viewport());
    }
    std::printf("  a new event into the full, sorted table %8.2f ms\n", msSince(start));

    table->sortByColumn(EventTableModel::TimeColumn, Qt::AscendingOrder);
    table->scrollToTop();
    QItemSelectionModel *selection = table->selectionModel();
    for (int i = 0; i < 100; ++i)
        selection->select(window->model()->index(i * (window->model()->rowCount() / 100), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    start = Clock::now();
    window->deleteSelected();
    paintNow(table->viewport());
    std::printf("  delete 100 scattered rows and paint     %8.1f ms (%d left)\n", msSince(start), store.count());

    // In location order the deletions hit the store all over, not at its front.
    table->sortByColumn(EventTableModel::LocationColumn, Qt::DescendingOrder);
    table->selectAll();
    start = Clock::now();
    window->deleteSelected();
    paintNow(table->viewport());
    std::printf("  delete all, in location order, + paint  %8.1f ms (%d left)\n", msSince(start), store.count());

    start = Clock::now();
    delete window;
    std::printf("  close                                   %8.1f ms\n", msSince(start));
    return 0;
}
