/*
 * Keeps the station's camera views: each CameraSlot pairs a camera configuration with a
 * CameraWindow host holding a CameraView, whose pipeline's signals are forwarded as the list's
 * own. The list loads and saves the station configuration, builds views for up to kMaxViews of its
 * cameras, and keeps them in step with a new configuration through synchronize (additions,
 * removals, changes, then order by camera id). Switching, modes, replay, header style and the
 * disk-low state are passed on to the views or pipelines, selection is marked on the hosts, and
 * arrangeViews lays the hosts out in a grid inside the scroll content. The list owns its records
 * in m_items, and erasing a record shuts down its view before deleting its host.
 */
#include "views/camera_view_list.h"

#include "common/atomic_file.h"
#include "recording/avi_recorder.h"
#include "views/camera_view.h"
#include "views/camera_window.h"

#include <QScrollArea>
#include <algorithm>

// ---------------------------------------------------------------- host record

CameraSlot::~CameraSlot()
{
    // The view stops its pipeline (which logs its own failures) before the
    // window that holds it goes.
    if (host && host->view())
        host->view()->shutdown();
    // The view was made with the host as its Qt parent, so deleting the host deletes the view with
    // it.
    delete host;
}

// Null when the record has no view, as when addView's construction threw before setView.
CameraPipeline *CameraSlot::pipeline() const { return view() ? view()->pipeline() : nullptr; }

// ---------------------------------------------------------------- list

CameraViewList::CameraViewList(QScrollArea *scrollBox, const QString &fileName, LogHandler onLog)
    : m_scrollBox(scrollBox), m_onLog(std::move(onLog)), m_stationConfig(std::make_unique<StationConfig>())
{
    // A scroll box without a widget gets a ScrollContent that is sized at once with fit; without a
    // scroll box m_content stays null and hosts are made without a parent.
    if (m_scrollBox) {
        m_content = m_scrollBox->widget();
        if (!m_content) {
            auto *content = new ScrollContent(m_scrollBox);
            m_scrollBox->setWidgetResizable(false);
            m_scrollBox->setWidget(content);
            content->fit();
            m_content = content;
        }
    }
    // A failed load is logged, not thrown, so the list is still made with whatever the station
    // configuration holds.
    try {
        loadConfiguration(fileName);
    } catch (const std::exception &e) {
        log(QStringLiteral("Configuration"), QString::fromUtf8(e.what()));
    }
}

// Each host's geometry goes into its configuration before the save, so the next load places the
// windows as they were left; a failed save does not keep clear from stopping the views.
CameraViewList::~CameraViewList()
{
    try {
        for (auto &item : m_items) {
            if (!item->host || !item->configuration)
                continue;
            const QRect g = item->host->geometry();
            item->configuration->windowHeight = g.height();
            item->configuration->windowWidth = g.width();
            item->configuration->windowLeft = g.left();
            item->configuration->windowTop = g.top();
        }
        saveConfiguration();
    } catch (const std::exception &e) {
        log(QStringLiteral("Configuration"), QString::fromUtf8(e.what()));
    }
    try {
        clear();
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

void CameraViewList::log(const QString &title, const QString &text) const
{
    if (m_onLog)
        m_onLog(title, text);
}

void CameraViewList::loadConfiguration(const QString &fileName)
{
    // An empty name keeps the file name used last.
    if (!fileName.isEmpty())
        m_fileName = fileName;
    const QString message = m_stationConfig->loadConfiguration(m_fileName);
    if (!message.isEmpty())
        log(QStringLiteral("Configuration"), message);
}

// Returns false on failure and keeps the message in m_lastSaveError; a successful save clears it.
bool CameraViewList::saveConfiguration(const QString &fileName)
{
    if (!fileName.isEmpty())
        m_fileName = fileName;
    try {
        m_stationConfig->saveConfiguration(m_fileName);
        m_lastSaveError.clear();
        return true;
    } catch (const std::exception &e) {
        // The file on disk is unchanged; the operator learns why from the
        // log and, should the log be on the same full disk, from stderr.
        const QString message = QString::fromUtf8(e.what());
        m_lastSaveError = message;
        dataFiles::reportToStandardError(message);
        log(QStringLiteral("Configuration"), message);
        return false;
    }
}

CameraSlot *CameraViewList::items(int index) const
{
    // Any index out of range, including the -1 selectedIndex gives with nothing selected, yields
    // null.
    return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
}

int CameraViewList::indexOf(const CameraSlot *form) const
{
    for (int i = 0; i < count(); ++i)
        if (m_items[size_t(i)].get() == form)
            return i;
    return -1;
}

CameraSlot *CameraViewList::findByGuid(const QString &guid) const
{
    for (auto &item : m_items)
        if (item->configuration && item->configuration->guid == guid)
            return item.get();
    return nullptr;
}

CameraSlot *CameraViewList::findByRecordingFile(const QString &fileName) const
{
    // The match ignores case, and an empty name matches nothing, not even a view whose recording
    // name is empty.
    const QString wanted = fileName.toLower();
    for (auto &item : m_items)
        if (CameraView *view = item->view(); view && view->recordingFileName().toLower() == wanted && !wanted.isEmpty())
            return item.get();
    return nullptr;
}

void CameraViewList::renewRecordingFile(const QString &fileName)
{
    // The pipeline is there because findByRecordingFile only returns records with a view, and
    // addView initializes each view it keeps.
    if (CameraSlot *form = findByRecordingFile(fileName))
        form->pipeline()->rollRecordingFile();
}

void CameraViewList::fitScrollContent()
{
    if (auto *content = dynamic_cast<ScrollContent *>(m_content))
        content->fit();
}

// The record is stored even when making the window or view throws, so the list may hold a slot
// with a configuration but no view. A position outside 0 to count() - 1 appends; with three
// records, position 3 or -1 both put it last.
CameraSlot *CameraViewList::addView(CameraConfig *configuration, int position)
{
    auto form = std::make_unique<CameraSlot>();
    CameraSlot *record = form.get();
    record->configuration = configuration;
    try {
        auto *host = new CameraWindow(m_content);
        record->host = host;
        host->setGeometry(configuration->windowLeft, configuration->windowTop, configuration->windowWidth,
            configuration->windowHeight);
        auto *view = new CameraView(host);
        view->setAutoFillBackground(true);
        host->setView(view);
        // Must come before pipeline(), which is null until the view is initialized.
        view->initialize(configuration, m_stationConfig.get());
        CameraPipeline *pipeline = view->pipeline();
        // A view added while the disk is low starts in that state instead of waiting for the next
        // setDiskLow.
        pipeline->setDiskLow(m_diskLow);
        connect(pipeline, &CameraPipeline::modeChanged, this,
            [this, view](CameraMode mode) { emit modeChanged(view, mode); });
        connect(pipeline, &CameraPipeline::cameraEvent, this, &CameraViewList::cameraEvent);
        connect(pipeline, &CameraPipeline::logRecord, this,
            [this](const QString &title, const QString &text) { log(title, text); });
        host->show();
        host->raise();
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    // Set after the try so only a view that was actually made reports selections.
    if (CameraView *view = record->view())
        view->onSelect = [this](CameraView *v, int id) { selectCamera(v, id); };
    if (position >= 0 && position < count())
        m_items.insert(m_items.begin() + position, std::move(form));
    else
        m_items.push_back(std::move(form));
    fitScrollContent();
    return record;
}

void CameraViewList::stopView(int index)
{
    // Without waiting for the camera to hang up: the shutdown ends the
    // transfers at once and joins the threads, so a camera that hangs
    // holds nothing up and no event loop runs inside this call.
    if (CameraSlot *form = items(index); form && form->pipeline()) {
        form->pipeline()->stopCamera();
        form->view()->shutdown();
    }
}

void CameraViewList::deleteView(int index)
{
    // The record is found again by pointer after stopView; erasing its unique_ptr runs
    // ~CameraSlot, which shuts the view down and deletes the host window.
    if (!items(index))
        return;
    CameraSlot *form = items(index);
    stopView(index);
    const int at = indexOf(form);
    if (at >= 0)
        m_items.erase(m_items.begin() + at);
    fitScrollContent();
}

void CameraViewList::clear()
{
    // Every pipeline is stopped before any record is destroyed by the clear.
    for (int i = 0; i < count(); ++i)
        stopView(i);
    m_items.clear();
}

void CameraViewList::buildViews()
{
    // Each view runs two connection threads and a recorder: a file naming
    // thousands of cameras must not start thousands of them.
    const int cameras = m_stationConfig->itemCount();
    // Cameras past the cap stay in the station configuration and the file but get no record, so
    // findByGuid returns null for them.
    for (int i = 0; i < std::min(cameras, kMaxViews); ++i)
        addView(m_stationConfig->cameraAt(i), -1);
    if (cameras > kMaxViews)
        log(QStringLiteral("Configuration"),
            QStringLiteral("%1 cameras are configured; the station runs the first %2, the others stay in the file")
                .arg(cameras)
                .arg(kMaxViews));
}

// A change to password, user name, address, resolution or frame rate replaces the view: the old
// window's geometry is kept, the view deleted, a new one added at the end and the configuration
// sent with forceUpload. Any other change is applied to the running view.
void CameraViewList::applyChange(CameraConfig *live, CameraConfig &changed)
{
    CameraSlot *host = findByGuid(live->guid);
    if (!host) {
        // A camera beyond the views the station runs: the change still
        // belongs in the file.
        live->assignFrom(changed);
        return;
    }
    const bool rebuild = changed.cameraPassword != live->cameraPassword
        || changed.cameraUsername != live->cameraUsername || changed.httpAddress != live->httpAddress
        || changed.cameraResolution != live->cameraResolution || changed.frameRate != live->frameRate;
    if (rebuild) {
        // Read before deleteView, since the host is deleted along with its record.
        const QRect place = host->host ? host->host->geometry() : QRect();
        deleteView(indexOf(host));
        live->assignFrom(changed);
        CameraSlot *rebuilt = addView(live, -1);
        // With no old window the rectangle is invalid, and the new host keeps the geometry addView
        // took from the configuration.
        if (rebuilt->host && place.isValid())
            rebuilt->host->setGeometry(place);
        live->assignFrom(changed);
        if (CameraView *view = rebuilt->view())
            view->applyConfiguration(live, true);
        return;
    }
    CameraView *view = host->view();
    if ((host->mode() == CameraMode::MotionRecording || host->mode() == CameraMode::ContinuousRecording)
        && (changed.cameraLocation != live->cameraLocation || changed.cameraCodec != live->cameraCodec)) {
        // The recording ends under the old location and codec.
        host->pipeline()->setMode(CameraMode::Live);
    }
    live->assignFrom(changed);
    if (view)
        view->applyConfiguration(live, false);
}

// Sorts the station configuration by camera id with repeated neighbour exchanges, then puts the
// records in the same order. For ids 3, 1, 2 the first pass gives 1, 3, 2 and then 1, 2, 3; the
// second pass exchanges nothing and ends it. Only a strictly greater id is exchanged, so equal ids
// keep their order.
void CameraViewList::sortByCameraId()
{
    StationConfig &list = *m_stationConfig;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i + 1 < list.itemCount(); ++i)
            if (list.cameraAt(i)->cameraId > list.cameraAt(i + 1)->cameraId) {
                list.exchangeItems(i, i + 1);
                exchanged = true;
            }
    }
    std::vector<std::unique_ptr<CameraSlot>> ordered;
    for (int i = 0; i < list.itemCount(); ++i)
        for (auto &item : m_items)
            if (item && item->configuration == list.cameraAt(i)) {
                // The moved-from pointer left in m_items is null, which the test above and the
                // loop below skip.
                ordered.push_back(std::move(item));
                break;
            }
    for (auto &item : m_items) // records without a configuration keep their relative order at the end
        if (item)
            ordered.push_back(std::move(item));
    m_items = std::move(ordered);
}

void CameraViewList::synchronize(StationConfig &newList)
{
    StationConfig &live = *m_stationConfig;
    // 1. Additions.
    for (int i = 0; i < newList.itemCount(); ++i) {
        // A new camera is added as a copy, so the live list never holds objects of newList; it
        // gets a view only while fewer than kMaxViews are running.
        CameraConfig *partner = newList.cameraAt(i);
        if (live.findCameraByGuid(partner->guid))
            continue;
        auto *copy = new CameraConfig;
        copy->assignFrom(*partner);
        live.addCamera(copy);
        if (count() < kMaxViews)
            addView(copy, -1);
    }
    // 2. Removals.
    for (int i = live.itemCount() - 1; i >= 0; --i) {
        // Walking from the end keeps removeItem from shifting a camera not yet checked; the view
        // is deleted before its configuration leaves the list.
        CameraConfig *config = live.cameraAt(i);
        if (newList.findCameraByGuid(config->guid))
            continue;
        if (CameraSlot *form = findByGuid(config->guid))
            deleteView(indexOf(form));
        live.removeItem(config);
    }
    // 3. Changes.
    for (int i = 0; i < live.itemCount(); ++i) {
        CameraConfig *config = live.cameraAt(i);
        CameraConfig *partner = newList.findCameraByGuid(config->guid);
        if (partner && !config->isEqual(*partner))
            applyChange(config, *partner);
    }
    // 4. Order.
    sortByCameraId();
    fitScrollContent();
}

// Every record whose camera id matches is selected and raised, all others are cleared; with
// several matches the last index is emitted, with none nothing is.
void CameraViewList::selectCamera(CameraView *, int cameraId)
{
    int selected = -1;
    for (int i = 0; i < count(); ++i) {
        CameraSlot *form = m_items[size_t(i)].get();
        form->selected = form->configuration && form->configuration->cameraId == cameraId;
        if (form->host)
            form->host->setSelected(form->selected);
        if (form->selected) {
            selected = i;
            if (form->host)
                form->host->raise();
        }
        if (form->host)
            form->host->update();
    }
    if (selected >= 0)
        emit viewSelected(selected);
}

int CameraViewList::selectedIndex() const
{
    // The last selected record's index, or -1 if none is selected.
    int index = -1;
    for (int i = 0; i < count(); ++i)
        if (m_items[size_t(i)]->selected)
            index = i;
    return index;
}

CameraWindow *CameraViewList::selectedHost() const
{
    CameraSlot *form = items(selectedIndex());
    return form ? form->host : nullptr;
}

void CameraViewList::switchCameras(bool on, bool all)
{
    // With all false and nothing selected, -1 matches no index and no camera is switched.
    const int selected = selectedIndex();
    for (int i = 0; i < count(); ++i) {
        if (!all && i != selected)
            continue;
        if (CameraPipeline *pipeline = m_items[size_t(i)]->pipeline())
            pipeline->switchCamera(on, false);
    }
}

void CameraViewList::setCameraMode(CameraMode mode, bool all)
{
    const int selected = selectedIndex();
    for (int i = 0; i < count(); ++i) {
        if (!all && i != selected)
            continue;
        if (CameraPipeline *pipeline = m_items[size_t(i)]->pipeline()) {
            try {
                // Each camera's failure is caught on its own, as endRecordings does below.
                pipeline->setMode(mode);
            } catch (const std::exception &e) {
                // One camera that cannot record must not keep the others from it.
                log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            }
        }
    }
}

void CameraViewList::endRecordings()
{
    // Only cameras recording on motion or continuously go back to Live; other modes are left
    // alone.
    for (auto &item : m_items) {
        CameraPipeline *pipeline = item->pipeline();
        if (!pipeline
            || (pipeline->mode() != CameraMode::MotionRecording && pipeline->mode() != CameraMode::ContinuousRecording))
            continue;
        try {
            pipeline->setMode(CameraMode::Live);
        } catch (const std::exception &e) {
            log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        }
    }
}

bool CameraViewList::allSwitchedOff() const
{
    for (auto &item : m_items)
        if (CameraView *view = item->view(); view && view->switchedOn())
            return false;
    return true;
}

void CameraViewList::detachAll()
{
    for (auto &item : m_items)
        if (CameraView *view = item->view()) {
            view->onSelect = nullptr;
            view->prepareClose();
        }
}

void CameraViewList::setDiskLow(bool diskLow)
{
    // Kept for views added later by addView; only pipelines whose state differs are told.
    m_diskLow = diskLow;
    for (auto &item : m_items)
        if (CameraPipeline *pipeline = item->pipeline(); pipeline && pipeline->diskLow() != diskLow)
            pipeline->setDiskLow(diskLow);
}

void CameraViewList::toggleReplay()
{
    for (auto &item : m_items)
        if (CameraView *view = item->view(); view && view->switchedOn())
            view->toggleReplay();
}

void CameraViewList::setReplayPosition(int position)
{
    for (auto &item : m_items)
        if (CameraView *view = item->view(); view && view->switchedOn()) {
            // A switched-on view not yet replaying starts replay first, so the position is shown
            // from its frozen frames.
            if (!view->pipeline()->replayOn())
                view->toggleReplay();
            view->showReplayFrame(position);
        }
}

void CameraViewList::setCompactHeader(bool compact)
{
    for (auto &item : m_items)
        if (CameraView *view = item->view())
            view->setCompactHeader(compact);
}

// Presets 1 to 3 give fixed grids; any other preset takes the smallest default grid that holds the
// views, so 5 views give 3 columns by 2 rows and 10 give 4 by 3.
QSize CameraViewList::grid(int preset, int views)
{
    switch (preset) {
    case 1: return {2, 2};
    case 2: return {4, 3};
    case 3: return {4, 4};
    default: break;
    }
    struct Row {
        int upTo, columns, rows;
    };
    static constexpr Row kDefault[] = {{1, 1, 1}, {2, 2, 1}, {4, 2, 2}, {6, 3, 2}, {9, 3, 3}, {12, 4, 3}, {16, 4, 4}};
    for (const Row &row : kDefault)
        if (views >= 1 && views <= row.upTo)
            return {row.columns, row.rows};
    return {};
}

int CameraViewList::pageSize(int preset)
{
    // Presets 1 to 3 give columns times rows, such as 12 for preset 2.
    const QSize g = grid(preset, 0); // empty for "Default"
    return g.width() * g.height();
}

// Every host is hidden first, and only those placed in a cell are shown again. Preset 2 with width
// 1200 and height 900 gives cells of 300 by 300 showing records firstIndex to firstIndex + 11.
// Preset 0 ignores firstIndex and makes each cell the full given size, so the grid spreads over
// the scroll content that fitScrollContent then sizes.
void CameraViewList::arrangeViews(int height, int width, int firstIndex, int preset)
{
    for (auto &item : m_items)
        if (item->host)
            item->host->hide();
    const QSize g = grid(preset, count());
    int cellWidth = width, cellHeight = height, index = 0;
    if (preset != 0 && !g.isEmpty()) {
        cellWidth = width / g.width();
        cellHeight = height / g.height();
        index = firstIndex;
    }
    for (int row = 0; row < g.height(); ++row)
        for (int column = 0; column < g.width(); ++column, ++index) {
            CameraSlot *slot = items(index);
            if (!slot || !slot->host)
                continue;
            slot->host->setGeometry(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
            slot->host->show();
        }
    fitScrollContent();
}
