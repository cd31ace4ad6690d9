/*
 * Shows the event store's events in a sortable QTreeView backed by EventTableModel, with the
 * selected event's still below it in a splitter. A selection change reads the topmost selected
 * event from the store and loads its JPEG into EventStill. The context menu switches the model's
 * time display and runs delete, copy and refresh; their shortcuts also work without the menu.
 * Deleting goes to the store in one pass, then drops the rows from the model and reports progress
 * by signal. The split between table and still is restored on the first show and written back on
 * each non-spontaneous hide.
 */
#include "dialogs/events_window.h"

#include "app/title_bar.h"
#include "app/window_settings.h"
#include "dialogs/events_legend.h"
#include "events/camera_event.h"
#include "events/event_store.h"
#include "media/jpeg.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace {

// Default still height in pixels, used when no height is stored under kStillHeightKey.
constexpr int kStillHeight = 121;
const char *const kStillHeightKey = "ImageHeight";

// Sets the busy cursor for its lifetime; the destructor restores it on every way out of the scope,
// exceptions included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Gives an empty image when the file cannot be opened or its bytes do not decode.
QImage readStill(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    JpegDecoder decoder;
    if (!decoder.loadFromBytes(file.readAll()))
        return {};
    // A copy of its own: the decoder's pictures belong to its pool.
    return decoder.bitmap().copy();
}

} // namespace

EventStill::EventStill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Image"));
    setAccessibleName(QStringLiteral("Still image of the selected event"));
    setMinimumHeight(16);
}

void EventStill::setImage(const QImage &image)
{
    m_image = image;
    update();
}

// Example: a 320×240 picture in a 200×121 widget gives byHeight 0.504 and byWidth 0.625, so it is
// drawn at 0.504, about 161×121. A 100×80 picture in the same widget is drawn at 1.
double EventStill::scale() const
{
    if (m_image.isNull())
        return 1.0;
    const double byHeight = m_image.height() > 0 ? double(height()) / m_image.height() : 1.0;
    const double byWidth = m_image.width() > 0 ? double(width()) / m_image.width() : 1.0;
    return std::min({1.0, byHeight, byWidth});
}

void EventStill::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(m_image.size()) * scale();
    // Centres the scaled picture, splitting the leftover space evenly on both sides.
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, m_image);
}

void EventStill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Lets the window keep the playback button at the still's top-right corner after every resize.
    emit resized();
}

EventsWindow::EventsWindow(EventStore *store, QWidget *parent)
    : RememberedWindow(QString::fromLatin1(kName), parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_store(store),
      m_model(new EventTableModel(store, this))
{
    setWindowTitle(QStringLiteral("Events"));
    setAccessibleName(windowTitle());
    resize(269, 654);
    // The move is skipped when screen() gives null; otherwise the window is centred on that
    // screen's available area.
    if (const QScreen *shown = screen())
        move(shown->availableGeometry().center() - rect().center());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto *top = new QHBoxLayout;
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_clearList = new LinkLabel(QStringLiteral("lblClearList"), QStringLiteral("Clear List"),
        QStringLiteral("Remove all rows from the list (the events stay stored)"), this);
    m_clearList->setStyleSheet(QStringLiteral("text-decoration: underline; color: #1a5fb4;"));
    m_clearList->setAccessibleName(m_clearList->text());
    m_infoButton =
        new ImageButton(QStringLiteral("btnInfo"), QStringLiteral("info"), QStringLiteral("Information"), this);
    m_infoButton->setIconSize(QSize(16, 16));
    top->addWidget(m_header, 1);
    top->addWidget(m_clearList);
    top->addWidget(m_infoButton);
    layout->addLayout(top);

    m_table = new QTreeView(this);
    m_table->setObjectName(QStringLiteral("vtEvents"));
    m_table->setAccessibleName(QStringLiteral("Events"));
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true); // keeps 50000 rows cheap to lay out
    m_table->setItemsExpandable(false);
    m_table->setAllColumnsShowFocus(true);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setIconSize(QSize(16, 16));
    QHeaderView *columns = m_table->header();
    columns->setSectionsMovable(true);
    columns->setStretchLastSection(true);
    // Initial widths of the four columns, in Column order; the last column also stretches.
    const int widths[] = {20, 40, 70, 100};
    for (int column = 0; column < EventTableModel::ColumnCount; ++column)
        columns->resizeSection(column, widths[column]);
    // The indicator is set before sorting is enabled, so enabling sorting sorts the model once, by
    // time ascending.
    columns->setSortIndicator(EventTableModel::TimeColumn, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // m_menu is made in buildMenu below; the lambda only runs on a later request, by which time it
    // is set. The click point is in viewport coordinates, hence the mapping to global.
    connect(m_table, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { m_menu->popup(m_table->viewport()->mapToGlobal(at)); });

    m_still = new EventStill(this);
    // A child of the still, so it floats over the picture. It stays hidden until an event with
    // both a still and a video file is selected.
    m_playbackButton = new ImageButton(
        QStringLiteral("btnPlayback"), QStringLiteral("playback"), QStringLiteral("Playback Recorded Video"), m_still);
    m_playbackButton->setIconSize(QSize(20, 20));
    m_playbackButton->hide();
    connect(m_still, &EventStill::resized, this, &EventsWindow::placePlaybackButton);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    // Neither pane can be dragged down to zero height.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(m_still);
    // When the window grows, the extra height goes to the table and the still keeps its height.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    layout->addWidget(m_splitter, 1);

    buildMenu();
    setTabOrder(m_clearList, m_infoButton);
    setTabOrder(m_infoButton, m_table);
    setTabOrder(m_table, m_playbackButton);

    connect(m_clearList, &LinkLabel::clicked, this, &EventsWindow::clearList);
    connect(m_infoButton, &QToolButton::clicked, this, &EventsWindow::showLegend);
    connect(m_playbackButton, &QToolButton::clicked, this, &EventsWindow::playSelected);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &EventsWindow::selectionChanged);

    // Fills the model and the header count before the window is first shown.
    reload();
}

EventsWindow::~EventsWindow() = default;

void EventsWindow::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("pmTimeDisplay"));
    m_timeModes = new QActionGroup(this);
    m_timeModes->setExclusive(true);
    auto mode = [this](const char *name, const QString &caption, TimeDisplay display) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        m_timeModes->addAction(action);
        m_menu->addAction(action);
        // Each mode action goes through setTimeDisplay, which also checks the action and updates
        // the model.
        connect(action, &QAction::triggered, this, [this, display] { setTimeDisplay(display); });
        return action;
    };
    m_dayTimeAction = mode("mnuDayTime", QStringLiteral("Show day, time"), TimeDisplay::DayTime);
    m_timeStampAction = mode("mnuTimeStamp", QStringLiteral("Show timestamp"), TimeDisplay::TimeStamp);
    m_ageAction = mode("mnuAge", QStringLiteral("Show age"), TimeDisplay::Age);
    m_dayTimeAction->setChecked(true);
    m_menu->setDefaultAction(m_dayTimeAction);
    m_menu->addSeparator();

    auto command = [this](const char *name, const QString &caption, const QKeySequence &keys,
                       void (EventsWindow::*run)()) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        // The keys fire while any widget of this window has focus.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action); // the keys work without the menu
        m_menu->addAction(action);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    m_deleteAction = command("Delete1", QStringLiteral("Delete"), QKeySequence::Delete, &EventsWindow::deleteSelected);
    m_menu->addSeparator();
    m_copyAction = command("Copyimagetoclipboard1", QStringLiteral("Copy image to clipboard"), QKeySequence::Copy,
        &EventsWindow::copyStillToClipboard);
    m_menu->addSeparator();
    m_refreshAction = command("Refresh1", QStringLiteral("Refresh"), QKeySequence::Refresh, &EventsWindow::refresh);
}

void EventsWindow::showCount(const char *pattern)
{
    // Fills %1 with the store's record count, or 0 without a store.
    m_header->setText(QString::fromLatin1(pattern).arg(m_store ? m_store->count() : 0));
}

void EventsWindow::reload()
{
    WaitCursor waitCursor;
    // The wait cursor stays up for the whole model reload.
    m_model->reload();
    showCount("New Events (%1)");
}

void EventsWindow::addEvent(const CameraEvent &event)
{
    m_model->addEvent(event);
    // After a single added event, the header reads "Events (n)" rather than "New Events (n)".
    showCount("Events (%1)");
}

std::vector<int32_t> EventsWindow::selectedIds() const
{
    // selectedRows() gives one index per fully selected row, in selection order. Sorting by row
    // makes ids.front() the topmost selected row.
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex &row : rows)
        ids.push_back(m_model->idAt(row.row()));
    return ids;
}

void EventsWindow::selectionChanged()
{
    const std::vector<int32_t> ids = selectedIds();
    // Only the topmost selected event is shown. locate makes it the store's current record, which
    // readCurrent then returns.
    if (!ids.empty() && m_store && m_store->locate(ids.front())) {
        const CameraEvent &event = m_store->readCurrent();
        const QString videoFile = event.videoFile;
        // An event without a still file skips reading and decoding.
        const QImage image = event.imageFile.isEmpty() ? QImage() : readStill(event.imageFile);
        if (!image.isNull()) {
            // The button is shown only when the still has loaded and the event has a video file.
            m_playbackButton->setVisible(!videoFile.isEmpty());
            m_still->setImage(image);
            return;
        }
    }
    // No still: the picture goes, the playback button keeps its state.
    m_still->setImage({});
}

void EventsWindow::deleteSelected()
{
    const std::vector<int32_t> ids = selectedIds();
    WaitCursor waitCursor;
    const int total = static_cast<int>(ids.size());
    int done = 0;
    // Counts one event, rewrites the header and emits progress. It is called from the store's
    // callback, then once for each row the store did not find.
    auto counted = [&] {
        ++done;
        m_header->setText(QStringLiteral("Deleting %1 of %2").arg(done).arg(total));
        emit deletionProgress(done, total);
    };
    // One pass over the store: rows deleted in table order would each move
    // the records behind them (seconds for thousands of rows). The header
    // counts every selected row, found or not.
    int removed = 0;
    if (m_store)
        removed =
            m_store->deleteIds(std::unordered_set<int32_t>(ids.begin(), ids.end()), [&](const CameraEvent &event) {
                // Each record the store deletes also loses its still file before the count moves
                // on.
                m_store->deleteStill(event.imageFile);
                counted();
            });
    // Pads the count so progress always ends at total. Example: with 5 selected and 3 found, the
    // callback counts 3, this loop counts 2 more, and the last signal is (5, 5).
    while (done < total)
        counted();
    // The model drops every selected id, whether the store held it or not.
    m_model->removeIds(ids);
    showCount("New Events (%1)");
    // Emitted only when the store actually lost records; a selection of events already gone from
    // the store emits nothing.
    if (removed > 0)
        emit eventsDeleted();
}

void EventsWindow::clearList()
{
    m_model->clearRows();
    m_still->setImage({});
}

void EventsWindow::refresh()
{
    // Ages depend on the clock; repainting the viewport makes the new texts show.
    m_model->refreshTimes();
    m_table->viewport()->update();
}

void EventsWindow::copyStillToClipboard()
{
    // Nothing is copied when no still is shown.
    if (!m_still->image().isNull())
        QGuiApplication::clipboard()->setImage(m_still->image());
}

void EventsWindow::setTimeDisplay(TimeDisplay display)
{
    // Checks the matching action, so the menu follows a display set from outside the menu as well.
    QAction *checked = display == TimeDisplay::DayTime
        ? m_dayTimeAction
        : (display == TimeDisplay::TimeStamp ? m_timeStampAction : m_ageAction);
    checked->setChecked(true);
    m_model->setTimeDisplay(display);
}

void EventsWindow::showLegend()
{
    // Created on first use and parented to this window. QPointer turns null if the legend is
    // destroyed, and the next call then makes a new one.
    if (!m_legend)
        m_legend = new EventsLegend(this);
    // Its right edge under the button's bottom-right corner, 5 pixels lower.
    const QPoint corner = m_infoButton->mapToGlobal(QPoint(m_infoButton->width(), m_infoButton->height()));
    m_legend->move(corner.x() - m_legend->frameGeometry().width(), corner.y() + 5);
    m_legend->show();
    m_legend->raise();
}

void EventsWindow::playSelected()
{
    // Emitted before the selection is checked, so the playback window is asked for even when no
    // event can be located.
    emit playbackRequested();
    const std::vector<int32_t> ids = selectedIds();
    if (ids.empty() || !m_store || !m_store->locate(ids.front()))
        return;
    const CameraEvent &event = m_store->readCurrent();
    // frameNumber and positionSec tell where in the recording the event lies.
    emit videoFileSelectedForPlay(event.videoFile, event.frameNumber, event.positionSec);
}

void EventsWindow::placePlaybackButton()
{
    m_playbackButton->adjustSize();
    // Places the button 2 pixels in from the still's top and right edges. adjustSize runs first so
    // width() is the button's own size.
    m_playbackButton->move(m_still->width() - m_playbackButton->width() - 2, 2);
}

void EventsWindow::showEvent(QShowEvent *event)
{
    RememberedWindow::showEvent(event);
    // The split is restored only on the first show, when the splitter has its real height.
    // Example: a 600-pixel splitter with no stored value gives sizes {479, 121}; a stored 5 is
    // raised to 16.
    if (!m_splitRestored) {
        m_splitRestored = true;
        const QVariant stored = WindowSettings::readWindowValue(objectName(), QLatin1String(kStillHeightKey));
        const int stillHeight = stored.isValid() ? std::max(16, stored.toInt()) : kStillHeight;
        m_splitter->setSizes({std::max(1, m_splitter->height() - stillHeight), stillHeight});
    }
    // The still may not have resized yet, so the button is placed here as well.
    placePlaybackButton();
}

void EventsWindow::hideEvent(QHideEvent *event)
{
    // Spontaneous hides come from the window system, such as minimising, and write nothing. A hide
    // before the split was restored also writes nothing, since that height was never set from the
    // settings.
    if (!event->spontaneous() && m_splitRestored)
        WindowSettings::writeWindowValue(objectName(), QLatin1String(kStillHeightKey), m_still->height());
    RememberedWindow::hideEvent(event);
}

void EventsWindow::closeEvent(QCloseEvent *event)
{
    // The owner frees the window once told; closing hides it meanwhile.
    RememberedWindow::closeEvent(event);
    emit windowClosed();
}
