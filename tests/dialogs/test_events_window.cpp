// The events window on a real event store in a temporary folder, with real
// stills written by the events themselves.

#include "app/title_bar.h"
#include "common/date_time_text.h"
#include "dialogs/events_window.h"
#include "events/event_store.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(40, 120, 200));
    return image;
}

// Fixture for the window tests. Each test gets a fresh temporary folder that holds the event
// store's XML file and an images subfolder. The store is rebuilt in SetUp, so the ids the tests
// expect (1, 2, 3 and so on) count from the first add() of that test.
class EventsWindowTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. It points XDG_CONFIG_HOME at a temporary folder, so window
    // settings saved by the tests (such as the splitter height) land there and not in the real
    // configuration. It then creates the one QApplication that every widget needs. argc and argv
    // are static because QApplication keeps references to them for as long as it lives.
    static void SetUpTestSuite()
    {
        // Static, so the configuration folder lasts as long as the application that writes
        // settings into it.
        static QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "test_events_window";
        static char *argv[] = {name, nullptr};
        // Never destroyed: QTest's input devices outlive every static.
        static QApplication *app = new QApplication(argc, argv);
        Q_UNUSED(app);
    }

    void SetUp() override
    {
        // The store holds at most 100 events. AnEventTrimmedFromTheStoreLeavesTheTable relies on
        // this: its 101st append trims the oldest event.
        m_store = std::make_unique<EventStore>(100, m_dir.filePath(QStringLiteral("events.xml")));
        m_store->setImagesFolder(images());
    }

    // Returned with a trailing '/', the form handed both to the store and to every event's
    // constructor.
    QString images() const { return m_dir.filePath(QStringLiteral("images")) + QLatin1Char('/'); }

    // Appends an event as the main window does; a picture gives it a still.
    CameraEvent add(CameraEventType type, int camera, const QString &location, const QDateTime &at,
        const QImage &still = {}, const QString &video = {}, EventsWindow *window = nullptr)
    {
        // Every event gets frame 70 at 7 frames per second. The playback test therefore expects
        // frame 70 at position 10 seconds. A non-null still makes the event write an image file
        // under images().
        CameraEvent event(type, images(), location, camera, 70, 7.0, video, still, at);
        // Stores the time as fractional days. This is the form the time column, the age text and
        // the sort all read.
        event.dateTime = eventTime::toDays(at);
        m_store->append(event);
        // Passing a window mirrors the main window telling an open events window about a new
        // event. Without a window only the store changes, and a window sees the event only if it
        // is built afterwards.
        if (window)
            window->addEvent(event);
        return event;
    }

    // Reads the displayed order as event ids, top row first, through the model's idAt().
    std::vector<int32_t> rowIds(const EventsWindow &window) const
    {
        std::vector<int32_t> ids;
        for (int row = 0; row < window.model()->rowCount(); ++row)
            ids.push_back(window.model()->idAt(row));
        return ids;
    }

    // Replaces the whole selection with full rows. Each row is found by rowOf() in the current
    // sort, so the helper works whatever order the table is in. Changing the selection is also
    // what makes the window load the still of the selected event.
    void select(EventsWindow &window, std::initializer_list<int32_t> ids)
    {
        QItemSelectionModel *selection = window.table()->selectionModel();
        selection->clearSelection();
        for (const int32_t id : ids)
            selection->select(window.model()->index(window.model()->rowOf(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<EventStore> m_store;
};

// The expected weekday texts are derived from this fixed time: one day earlier reads "Tue" and
// seven days earlier reads "Wed".
const QDateTime kNoon(QDate(2026, 3, 11), QTime(12, 0, 0)); // a Wednesday

// Each age is given in seconds and converted to days before the call. Worked cases: 90 seconds is
// 1.5 minutes and is cut down to "1 Minute". 14 days give "2 Weeks". Under one second the text is
// empty. A negative age (an event in the future) reads like its size, so -90 also gives "1
// Minute".
TEST(EventTimeText, AgeNamesTheLargestWholeUnit)
{
    const double now = eventTime::toDays(kNoon);
    struct Case {
        double secondsAgo;
        const char *text;
    };
    const Case cases[] = {{90, "1 Minute"}, {3 * 86400, "3 Days"}, {30 * 86400 + 3 * 3600, "3 Hours"}, {1, "1 Second"},
        {5, "5 Seconds"}, {0.2, ""}, {3600, "1 Hour"}, {14 * 86400, "2 Weeks"}, {61 * 86400, "2 Months"},
        {800 * 86400, "2 Years"}, {-90, "1 Minute"}};
    for (const Case &c : cases)
        EXPECT_EQ(eventTimeText::age(now - c.secondsAgo / 86400.0, now).toStdString(), c.text) << c.secondsAgo;
    // A date-time of zero means no time was recorded, and the age text is then empty.
    EXPECT_EQ(eventTimeText::age(0, now), QString()) << "no date-time, no age";
}

// dayTime() shows the time alone for the same day or any later day. From one to seven days back it
// puts the weekday in front of the time. From eight days back it switches to the full date-time
// text. timeStamp() always gives the full text.
TEST(EventTimeText, DayAndTimeByHowManyDaysAgo)
{
    const double now = eventTime::toDays(kNoon);
    const QDateTime morning(kNoon.date(), QTime(9, 5, 3));
    const QString time = dateTimeText::timeText(QTime(9, 5, 3));
    EXPECT_EQ(eventTimeText::dayTime(eventTime::toDays(morning), now), time);
    EXPECT_EQ(eventTimeText::dayTime(eventTime::toDays(morning.addDays(1)), now), time) << "later days: time alone";
    EXPECT_EQ(eventTimeText::dayTime(eventTime::toDays(morning.addDays(-1)), now), QStringLiteral("Tue ") + time);
    EXPECT_EQ(eventTimeText::dayTime(eventTime::toDays(morning.addDays(-7)), now), QStringLiteral("Wed ") + time);
    const QDateTime eightDays = morning.addDays(-8);
    EXPECT_EQ(eventTimeText::dayTime(eventTime::toDays(eightDays), now), dateTimeText::text(eightDays));
    EXPECT_EQ(eventTimeText::timeStamp(eventTime::toDays(morning)), dateTimeText::text(morning));
}

// The time column follows whichever display is picked from the three menu actions, and only the
// chosen action stays checked. The same index returns new text after each trigger, so the model
// redraws without a reload.
TEST_F(EventsWindowTest, TimeColumnFollowsTheChosenDisplay)
{
    const CameraEvent yesterday = add(CameraEventType::CameraSwitchedOn, 1, QStringLiteral("Gate"), kNoon.addDays(-1));
    EventsWindow window(m_store.get());
    // Fixes "now" so that "yesterday" is measured from kNoon and not from the real clock.
    window.model()->setClock([] { return kNoon; });
    const QModelIndex cell = window.model()->index(0, EventTableModel::TimeColumn);
    const QString time = dateTimeText::timeText(kNoon.time());
    EXPECT_EQ(cell.data().toString(), QStringLiteral("Tue ") + time);
    window.findChild<QAction *>(QStringLiteral("mnuAge"))->trigger();
    EXPECT_EQ(cell.data().toString(), QStringLiteral("1 Day"));
    window.findChild<QAction *>(QStringLiteral("mnuTimeStamp"))->trigger();
    EXPECT_EQ(cell.data().toString(), dateTimeText::text(kNoon.addDays(-1)));
    EXPECT_TRUE(window.findChild<QAction *>(QStringLiteral("mnuTimeStamp"))->isChecked());
    EXPECT_FALSE(window.findChild<QAction *>(QStringLiteral("mnuDayTime"))->isChecked());
    // Column 0 holds the event id, so switching the time display leaves the row in place.
    EXPECT_EQ(window.model()->index(0, 0).data().toInt(), yesterday.id);
}

// Starts in ascending time order. Events 2 and 3 share a time, and the tie is broken by id. Each
// descending case is the exact reverse of its ascending case, so tied rows then come in falling id
// order.
TEST_F(EventsWindowTest, SortsEachColumnBothWaysWithTiesInIdOrder)
{
    // id 1..5: type, camera, location, minutes after noon.
    add(CameraEventType::MotionDetected, 2, QStringLiteral("Gate"), kNoon.addSecs(120));
    add(CameraEventType::CameraSwitchedOn, 1, QStringLiteral("gate"), kNoon.addSecs(60));
    add(CameraEventType::MotionDetected, 2, QStringLiteral("Dock"), kNoon.addSecs(60));
    add(CameraEventType::CameraReconnectionAttempted, 3, QStringLiteral("Gate"), kNoon);
    add(CameraEventType::CameraSwitchedOff, 1, QStringLiteral("Yard"), kNoon.addSecs(180));
    EventsWindow window(m_store.get());
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{4, 2, 3, 1, 5})) << "at first by time, ascending";

    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {EventTableModel::TypeColumn, Qt::AscendingOrder, {2, 5, 1, 3, 4}},
        {EventTableModel::TypeColumn, Qt::DescendingOrder, {4, 3, 1, 5, 2}},
        {EventTableModel::CameraColumn, Qt::AscendingOrder, {2, 5, 1, 3, 4}},
        {EventTableModel::CameraColumn, Qt::DescendingOrder, {4, 3, 1, 5, 2}},
        // Byte by byte, letter case counts: "Gate" < "Yard" < "gate".
        {EventTableModel::LocationColumn, Qt::AscendingOrder, {3, 1, 4, 5, 2}},
        {EventTableModel::LocationColumn, Qt::DescendingOrder, {2, 5, 4, 1, 3}},
        {EventTableModel::TimeColumn, Qt::AscendingOrder, {4, 2, 3, 1, 5}},
        {EventTableModel::TimeColumn, Qt::DescendingOrder, {5, 1, 3, 2, 4}},
    };
    // Each case sorts from whatever order the previous case left. Because ties are settled by id,
    // that earlier order has no effect on the result.
    for (const Case &c : cases) {
        window.table()->sortByColumn(c.column, c.order);
        EXPECT_EQ(rowIds(window), c.ids) << "column " << c.column << " order " << c.order;
    }
}

// Clicking the column that is already sorted (time, ascending by default) reverses it. Clicking a
// different column sorts it ascending. Ids 1 to 3 have cameras 3, 2 and 1 and rising times, so
// descending time and ascending camera both give 3, 2, 1.
TEST_F(EventsWindowTest, HeaderClickReversesTheSortColumnOrStartsAnotherAscending)
{
    for (int i = 0; i < 3; ++i)
        add(CameraEventType::CameraSwitchedOn, 3 - i, QStringLiteral("Gate"), kNoon.addSecs(i));
    EventsWindow window(m_store.get());
    // The header needs real geometry before its sections can be clicked.
    window.show();
    QHeaderView *header = window.table()->header();
    // Clicks 5 pixels inside the section's left edge, halfway down, so the click lands on that
    // section and not on a divider between sections.
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(EventTableModel::TimeColumn);
    EXPECT_EQ(window.model()->sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{3, 2, 1}));
    click(EventTableModel::CameraColumn);
    EXPECT_EQ(window.model()->sortColumn(), EventTableModel::CameraColumn);
    EXPECT_EQ(window.model()->sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{3, 2, 1}));
}

// Sorted by descending location the rows read Yard (3), Gate (2), Bay (1). addEvent() puts Dock
// between Gate and Bay instead of adding it at the end. The selection stays on event 2 even though
// that event's row is unchanged only by chance, and the header counts all four events.
TEST_F(EventsWindowTest, NewEventTakesItsPlaceInTheSortAndKeepsTheSelection)
{
    add(CameraEventType::CameraSwitchedOn, 1, QStringLiteral("Bay"), kNoon);
    add(CameraEventType::CameraSwitchedOn, 2, QStringLiteral("Gate"), kNoon);
    add(CameraEventType::CameraSwitchedOn, 3, QStringLiteral("Yard"), kNoon);
    EventsWindow window(m_store.get());
    window.table()->sortByColumn(EventTableModel::LocationColumn, Qt::DescendingOrder);
    select(window, {2});
    const CameraEvent dock = add(CameraEventType::MotionDetected, 4, QStringLiteral("Dock"), kNoon, {}, {}, &window);
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{3, 2, dock.id, 1}));
    EXPECT_EQ(window.header()->text(), QStringLiteral("Events (4)"));
    const QModelIndexList selected = window.table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(window.model()->idAt(selected.front().row()), 2);
}

// 100 events fill the store. The 101st append trims id 1, and addEvent() removes its row, so the
// table stays at 100 rows with the new event last in time order, at row 99.
TEST_F(EventsWindowTest, AnEventTrimmedFromTheStoreLeavesTheTable)
{
    for (int i = 0; i < 100; ++i)
        add(CameraEventType::MotionDetected, 1, QStringLiteral("Gate"), kNoon.addSecs(i));
    EventsWindow window(m_store.get());
    ASSERT_EQ(window.model()->rowCount(), 100);
    const CameraEvent last =
        add(CameraEventType::MotionDetected, 1, QStringLiteral("Gate"), kNoon.addSecs(100), {}, {}, &window);
    EXPECT_EQ(window.model()->rowCount(), 100);
    EXPECT_EQ(window.model()->rowOf(1), -1) << "the oldest event was trimmed with the append";
    EXPECT_EQ(window.model()->rowOf(last.id), 99);
}

// Deletes ids 1, 3 and 5 (indices 0, 2, 4) through the Delete1 action. The window reports progress
// once per event, removes the records and their still files, and emits eventsDeleted once for the
// whole batch. The stills that remain are exactly those at odd indices.
TEST_F(EventsWindowTest, DeletingRemovesRowsRecordsAndStillsCountingInTheHeader)
{
    std::vector<CameraEvent> events;
    events.reserve(5);
    for (int i = 0; i < 5; ++i)
        events.push_back(add(CameraEventType::MotionDetected, i + 1, QStringLiteral("Cam %1").arg(i + 1),
            kNoon.addSecs(i), picture(32, 24)));
    // Confirms each still was written when its event was added. Its later absence then proves the
    // deletion removed it.
    for (const CameraEvent &e : events)
        ASSERT_TRUE(QFileInfo::exists(e.imageFile));
    EventsWindow window(m_store.get());
    QStringList headers;
    // Reads the header text at each progress signal, so the list captures what the header showed
    // part-way through the deletion.
    QObject::connect(&window, &EventsWindow::deletionProgress, [&] { headers << window.header()->text(); });
    QSignalSpy deleted(&window, &EventsWindow::eventsDeleted);
    select(window, {events[0].id, events[2].id, events[4].id});
    window.findChild<QAction *>(QStringLiteral("Delete1"))->trigger();

    EXPECT_EQ(headers,
        (QStringList{
            QStringLiteral("Deleting 1 of 3"), QStringLiteral("Deleting 2 of 3"), QStringLiteral("Deleting 3 of 3")}));
    EXPECT_EQ(window.header()->text(), QStringLiteral("New Events (2)"));
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{events[1].id, events[3].id}));
    EXPECT_EQ(m_store->count(), 2);
    EXPECT_EQ(deleted.count(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QFileInfo::exists(events[static_cast<size_t>(i)].imageFile), i % 2 == 1) << i;
}

// The event is removed from the store behind the window's back. deleteSelected() then only drops
// the row. The remaining record and its still stay, and because the store did not change,
// eventsDeleted is not emitted.
TEST_F(EventsWindowTest, ARowWhoseEventIsGoneIsOnlyRemovedFromTheTable)
{
    const CameraEvent kept = add(CameraEventType::MotionDetected, 1, QStringLiteral("Gate"), kNoon, picture(32, 24));
    const CameraEvent gone = add(CameraEventType::MotionDetected, 2, QStringLiteral("Dock"), kNoon);
    EventsWindow window(m_store.get());
    // locate() makes the event the current record, and deleteCurrent() acts on that record.
    ASSERT_TRUE(m_store->locate(gone.id));
    m_store->deleteCurrent();
    QSignalSpy deleted(&window, &EventsWindow::eventsDeleted);
    select(window, {gone.id});
    window.deleteSelected();
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{kept.id}));
    EXPECT_EQ(m_store->count(), 1);
    EXPECT_TRUE(QFileInfo::exists(kept.imageFile));
    EXPECT_EQ(deleted.count(), 0) << "the store did not change";
}

// The window must be active and the table focused for the key clicks to reach it. Shift+End
// selects down to the last row. Home then moves to the first row and selects it alone, so Delete
// removes only the first event.
TEST_F(EventsWindowTest, KeyboardAloneDeletesRefreshesAndOpensTheMenu)
{
    add(CameraEventType::CameraSwitchedOn, 1, QStringLiteral("Gate"), kNoon);
    const CameraEvent second = add(CameraEventType::CameraSwitchedOff, 1, QStringLiteral("Gate"), kNoon.addSecs(1));
    EventsWindow window(m_store.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.table()->setFocus();
    QTest::keyClick(window.table(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(window.table(), Qt::Key_Home);
    QTest::keyClick(window.table(), Qt::Key_Delete);
    EXPECT_EQ(rowIds(window), (std::vector<int32_t>{second.id}));
    EXPECT_EQ(m_store->count(), 1);

    // The menu key reaches the focused widget as the window system makes it:
    // a context menu event from the keyboard.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10), window.table()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(window.table(), &menuKey);
    // The keyboard context menu is the time display menu, and its default action is the
    // day-and-time display.
    ASSERT_TRUE(window.timeDisplayMenu()->isVisible());
    EXPECT_EQ(window.timeDisplayMenu()->defaultAction()->text(), QStringLiteral("Show day, time"));
    window.timeDisplayMenu()->close();
}

// The first window opens with a still 121 pixels high. The splitter is set so its second pane is
// 200 pixels, and closing the window saves that. A second window on the same settings opens with a
// still 200 pixels high. The settings live in the temporary XDG_CONFIG_HOME set up for the suite,
// and the last check pins the window's object name.
TEST_F(EventsWindowTest, StillHeightIsKeptWithThePlaceUnderTheWindowName)
{
    {
        EventsWindow window(m_store.get());
        window.show();
        auto *splitter = window.findChild<QSplitter *>();
        ASSERT_NE(splitter, nullptr);
        EXPECT_EQ(window.still()->height(), 121) << "at first";
        splitter->setSizes({300, 200});
        window.close();
    }
    EventsWindow again(m_store.get());
    again.show();
    EXPECT_EQ(again.still()->height(), 200);
    EXPECT_EQ(again.objectName(), QStringLiteral("frmEvents"));
}

// The clear-list link empties the rows but leaves the store untouched, so the header still counts
// two events. Refresh1 keeps the table empty. Only reload() reads the store again.
TEST_F(EventsWindowTest, ClearListEmptiesTheTableOnlyUntilTheNextReload)
{
    add(CameraEventType::CameraSwitchedOn, 1, QStringLiteral("Gate"), kNoon);
    add(CameraEventType::CameraSwitchedOff, 1, QStringLiteral("Gate"), kNoon);
    EventsWindow window(m_store.get());
    window.show();
    QTest::mouseClick(window.clearListLink(), Qt::LeftButton);
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_EQ(window.header()->text(), QStringLiteral("New Events (2)"));
    window.findChild<QAction *>(QStringLiteral("Refresh1"))->trigger();
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_EQ(m_store->count(), 2);
    window.reload();
    EXPECT_EQ(window.model()->rowCount(), 2);
}

// The 640 by 480 still is shrunk by the smaller of the two ratios so that it fits, which gives a
// scale below 1. The 32 by 24 still is shown at scale 1 and never enlarged. The playback button
// shows only for an event that has a video file. Selecting an event with no still empties the
// image but leaves the button as it was, which is why the large event is selected first.
TEST_F(EventsWindowTest, SelectedStillIsShrunkToFitNeverEnlargedWithPlaybackForRecordedEvents)
{
    const CameraEvent large = add(CameraEventType::MotionDetected, 1, QStringLiteral("Gate"), kNoon, picture(640, 480),
        QStringLiteral("/v/Gate_20260311_115900.avi"));
    const CameraEvent small =
        add(CameraEventType::CameraSwitchedOn, 2, QStringLiteral("Dock"), kNoon.addSecs(1), picture(32, 24));
    const CameraEvent none = add(CameraEventType::CameraSwitchedOff, 3, QStringLiteral("Yard"), kNoon.addSecs(2));
    EventsWindow window(m_store.get());
    window.show();
    EventStill *still = window.still();
    ASSERT_GT(still->height(), 0);

    select(window, {large.id});
    ASSERT_EQ(still->image().size(), QSize(640, 480));
    EXPECT_DOUBLE_EQ(still->scale(), std::min(still->height() / 480.0, still->width() / 640.0));
    EXPECT_LT(still->scale(), 1.0);
    EXPECT_TRUE(window.playbackButton()->isVisible());

    // The clipboard gets the picture at full size, not the scaled view.
    window.copyStillToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(640, 480)) << "the full picture";

    select(window, {small.id});
    EXPECT_EQ(still->image().size(), QSize(32, 24));
    EXPECT_DOUBLE_EQ(still->scale(), 1.0);
    EXPECT_FALSE(window.playbackButton()->isVisible()) << "no recording, no playback";

    select(window, {large.id});
    select(window, {none.id});
    EXPECT_TRUE(still->image().isNull());
    EXPECT_TRUE(window.playbackButton()->isVisible()) << "a missing still leaves the button as it was";
}

// A click on the playback button first emits playbackRequested, then videoFileSelectedForPlay with
// the event's video file and frame. The position is frame divided by frame rate: 70 / 7.0 = 10
// seconds.
TEST_F(EventsWindowTest, PlaybackAsksForTheWindowThenNamesTheRecordingAndPosition)
{
    const CameraEvent recorded = add(CameraEventType::MotionDetected, 1, QStringLiteral("Gate"), kNoon, picture(64, 48),
        QStringLiteral("/v/Gate_20260311_115900.avi"));
    EventsWindow window(m_store.get());
    window.show();
    QStringList order;
    QString file;
    int frame = -1;
    double position = -1;
    QObject::connect(&window, &EventsWindow::playbackRequested, [&] { order << QStringLiteral("window"); });
    QObject::connect(&window, &EventsWindow::videoFileSelectedForPlay, [&](const QString &f, int n, double s) {
        order << QStringLiteral("file");
        file = f;
        frame = n;
        position = s;
    });
    select(window, {recorded.id});
    QTest::mouseClick(window.playbackButton(), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{QStringLiteral("window"), QStringLiteral("file")}));
    EXPECT_EQ(file, recorded.videoFile);
    EXPECT_EQ(frame, 70);
    EXPECT_DOUBLE_EQ(position, 10.0) << "70 frames at 7 per second";
}

// The info button opens a window titled "Legend" with eight labels, lblLegend0 to lblLegend7, in
// event-type order. eventTypeIcon() returns an icon for types 0 to 7 and a null icon for any type
// outside that range.
TEST_F(EventsWindowTest, LegendListsEveryTypeWithItsIconUnderTheInfoButton)
{
    EventsWindow window(m_store.get());
    window.show();
    QTest::mouseClick(window.infoButton(), Qt::LeftButton);
    EventsLegend *legend = window.legend();
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    EXPECT_EQ(legend->windowTitle(), QStringLiteral("Legend"));
    QStringList texts;
    for (int row = 0; row < 8; ++row)
        texts << legend->findChild<QLabel *>(QStringLiteral("lblLegend%1").arg(row))->text();
    EXPECT_EQ(texts,
        (QStringList{QStringLiteral("Camera Switched Off"), QStringLiteral("Camera Switched On"),
            QStringLiteral("Continuous Recording Switched Off"), QStringLiteral("Continuous Recording Switched On"),
            QStringLiteral("Motion Recording Switched Off"), QStringLiteral("Motion Recording Switched On"),
            QStringLiteral("Camera Reconnection Attempted"), QStringLiteral("Motion Detected")}));
    for (int type = 0; type < 8; ++type)
        EXPECT_FALSE(eventTypeIcon(type).isNull()) << type;
    EXPECT_TRUE(eventTypeIcon(8).isNull()) << "a type read from a file outside 0..7 shows no icon";
    EXPECT_TRUE(eventTypeIcon(-1).isNull());
}

} // namespace
