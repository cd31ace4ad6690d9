/*
 * Keeps the list of camera views: each record joins a camera configuration, a host window placed
 * on the scroll box's content and the TfraCamera view inside that window. The list loads its
 * configuration file when built and writes the window geometry back to it when destroyed.
 * BuildViews makes one view per loaded configuration, and Synchronize brings the live
 * configurations and views in line with an edited list by adding, removing, changing and then
 * reordering. Mode changes and camera events go from each view through its record to the list's
 * handlers, while selection, switching, modes and disk state go from the list out to the views.
 * Stopping a view pumps window messages until the view is no longer busy or a timeout passes.
 */
#include "views/vs_uCameraFormList.h"

#include "common/atomic_file.h"

#include "recording/vs_uVideoRecorder.h"
#include "views/vs_fraCamera.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Processes pending window messages for about ms milliseconds, so the
// interface stays alive while a view stops.
void ProcessMessagesFor(int ms)
{
    // The loop runs at least once, even for ms <= 0. Each round handles messages for at most 10 ms
    // and then sleeps only what is left, at most 10 ms, so ms = 100 gives about five to ten
    // rounds.
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (timer.elapsed() < ms)
            QThread::msleep(std::min<qint64>(10, ms - timer.elapsed()));
    } while (timer.elapsed() < ms);
}

// The scroll box's content grows with the host windows placed on it, so
// every window stays reachable by scrolling.
class TScrollContent : public QWidget {
public:
    // Watching the viewport refits the content whenever the visible area is resized.
    explicit TScrollContent(QScrollArea *box) : QWidget(box), m_box(box)
    {
        setObjectName(QStringLiteral("scbMainContent"));
        setAutoFillBackground(false);
        box->viewport()->installEventFilter(this);
    }
    void Fit()
    {
        // Takes the union of the visible children's rectangles. For example, a viewport of 800x600
        // and one host at (700, 500) sized 300x200 give right 999 and bottom 699, so the content
        // becomes 1000x700.
        QRect used;
        for (QObject *child : children())
            if (auto *w = qobject_cast<QWidget *>(child); w && !w->isHidden())
                used |= w->geometry();
        const QSize viewport = m_box->viewport()->size();
        resize(std::max(viewport.width(), used.right() + 1), std::max(viewport.height(), used.bottom() + 1));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            Fit();
        // The event is not consumed, so the viewport still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }

private:
    QScrollArea *m_box;
};

} // namespace

// ---------------------------------------------------------------- host window

TCForm::TCForm(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CForm"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // A press within Border + 2 pixels of an edge resizes the window; see mousePressEvent.
    setLineWidth(Border);
    setMinimumSize(MinWidth, MinHeight);
    setMouseTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Border, Border, Border, Border);
    layout->setSpacing(0);
    // Kept from the window's design; the view is placed on the host itself.
    pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->hide();
    // Sets the unselected colour.
    SetSelected(false);
}

TCForm::~TCForm() = default;

void TCForm::SetView(TfraCamera *view)
{
    m_view = view;
    // The view fills the host inside the Border margins set in the constructor.
    layout()->addWidget(view);
}

void TCForm::CloseView()
{
    if (!m_view)
        return;
    // Shutdown runs before the view is deleted. m_view is cleared, so a second call does nothing.
    m_view->Shutdown();
    delete m_view;
    m_view = nullptr;
}

void TCForm::SetSelected(bool selected)
{
    m_selected = selected;
    QPalette p = palette();
    // WindowText is the colour a Plain box frame is drawn in, so selection shows as a blue border.
    p.setColor(QPalette::WindowText, selected ? QColor(40, 110, 220) : QColor(160, 160, 160));
    setPalette(p);
}

void TCForm::closeEvent(QCloseEvent *event)
{
    // A host window never closes by itself; the list removes it.
    event->ignore();
}

void TCForm::mousePressEvent(QMouseEvent *event)
{
    // Each edge near the press point is recorded, so a press near a corner sets two edges and
    // resizes diagonally. A press in the interior sets none, and the later moves pass through.
    const QPoint pos = event->position().toPoint();
    m_dragEdges = {};
    if (pos.x() < Border + 2)
        m_dragEdges |= Qt::LeftEdge;
    if (pos.x() >= width() - Border - 2)
        m_dragEdges |= Qt::RightEdge;
    if (pos.y() < Border + 2)
        m_dragEdges |= Qt::TopEdge;
    if (pos.y() >= height() - Border - 2)
        m_dragEdges |= Qt::BottomEdge;
    // The start point and geometry are kept so each move is measured from the press, not from the
    // last move.
    m_dragStart = event->globalPosition().toPoint();
    m_dragGeometry = geometry();
    raise();
    QFrame::mousePressEvent(event);
}

void TCForm::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragEdges) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    // Each edge is moved by the total offset and clamped to keep the minimum size. If MinWidth
    // were 200 and right were 499, left could not go past 300, which leaves a width of 200.
    const QPoint d = event->globalPosition().toPoint() - m_dragStart;
    QRect g = m_dragGeometry;
    if (m_dragEdges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + d.x(), g.right() - MinWidth + 1));
    if (m_dragEdges & Qt::RightEdge)
        g.setRight(std::max(g.right() + d.x(), g.left() + MinWidth - 1));
    if (m_dragEdges & Qt::TopEdge)
        g.setTop(std::min(g.top() + d.y(), g.bottom() - MinHeight + 1));
    if (m_dragEdges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + d.y(), g.top() + MinHeight - 1));
    setGeometry(g);
}

void TCForm::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragEdges = {};
    // Regrows the scroll content so the resized window stays reachable.
    if (auto *content = dynamic_cast<TScrollContent *>(parentWidget()))
        content->Fit();
    QFrame::mouseReleaseEvent(event);
}

void TCForm::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}

// ---------------------------------------------------------------- host record

TCameraForm::~TCameraForm()
{
    // Shutting down and then pumping messages for 100 ms lets queued work from the view run before
    // the host is deleted, together with the view it holds. Errors are swallowed because a
    // destructor must not throw.
    try {
        if (Host && Host->View()) {
            Host->View()->Shutdown();
            ProcessMessagesFor(100);
        }
        delete Host;
        Host = nullptr;
    } catch (...) {
    }
}

// ---------------------------------------------------------------- list

TCameraFormList::TCameraFormList(QScrollArea *scrollBox, const QString &fileName, TLogHandler onLog)
    : m_scrollBox(scrollBox), m_onLog(std::move(onLog)), m_cameraConfigList(std::make_unique<TCameraConfigList>())
{
    // An existing content widget is reused. Otherwise a TScrollContent is made, and
    // widgetResizable is off so its own Fit decides its size.
    if (m_scrollBox) {
        m_content = m_scrollBox->widget();
        if (!m_content) {
            auto *content = new TScrollContent(m_scrollBox);
            m_scrollBox->setWidgetResizable(false);
            m_scrollBox->setWidget(content);
            content->Fit();
            m_content = content;
        }
    }
    // LoadConfiguration logs its own messages; anything thrown is dropped so the list can still be
    // built.
    try {
        LoadConfiguration(fileName);
    } catch (...) {
    }
}

TCameraFormList::~TCameraFormList()
{
    // Geometry is copied into each configuration before saving. Clear sits in its own try, so a
    // failed save still stops the views.
    try {
        for (auto &item : m_items) {
            if (!item->Host || !item->Configuration)
                continue;
            const QRect g = item->Host->geometry();
            item->Configuration->WindowHeight = g.height();
            item->Configuration->WindowWidth = g.width();
            item->Configuration->WindowLeft = g.left();
            item->Configuration->WindowTop = g.top();
        }
        SaveConfiguration();
    } catch (...) {
    }
    try {
        Clear();
    } catch (...) {
    }
}

void TCameraFormList::Log(const QString &title, const QString &text) const
{
    if (m_onLog)
        m_onLog(title, text);
}

void TCameraFormList::LoadConfiguration(const QString &fileName)
{
    // An empty name keeps the file named before.
    if (!fileName.isEmpty())
        m_fileName = fileName;
    const QString message = m_cameraConfigList->LoadConfiguration(m_fileName);
    if (!message.isEmpty())
        Log(QStringLiteral("Configuration"), message);
}

bool TCameraFormList::SaveConfiguration(const QString &fileName)
{
    if (!fileName.isEmpty())
        m_fileName = fileName;
    try {
        m_cameraConfigList->SaveConfiguration(m_fileName);
        return true;
    } catch (const std::exception &e) {
        // The file on disk is unchanged; the operator learns why from the
        // log and, should the log be on the same full disk, from stderr.
        const QString message = QString::fromUtf8(e.what());
        vs::reportToStandardError(message);
        Log(QStringLiteral("Configuration"), message);
        return false;
    }
}

TCameraForm *TCameraFormList::Items(int index) const
{
    // An index out of range, including the -1 from SelectedIndex, gives null.
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

int TCameraFormList::IndexOf(const TCameraForm *form) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].get() == form)
            return i;
    return -1;
}

TCameraForm *TCameraFormList::FindByGUID(const QString &guid) const
{
    for (auto &item : m_items)
        if (item->Configuration && item->Configuration->GUID == guid)
            return item.get();
    return nullptr;
}

TCameraForm *TCameraFormList::FindByRecordingFile(const QString &fileName) const
{
    // Comparison ignores case, and an empty name never matches, so views that have no recording
    // file are never found.
    const QString wanted = fileName.toLower();
    for (auto &item : m_items)
        if (TfraCamera *view = item->View(); view && view->RecordingFileName().toLower() == wanted
                                              && !wanted.isEmpty())
            return item.get();
    return nullptr;
}

void TCameraFormList::RenewRecordingFile(const QString &fileName)
{
    if (TCameraForm *form = FindByRecordingFile(fileName))
        form->View()->RollRecordingFile();
}

void TCameraFormList::FitScrollContent()
{
    if (auto *content = dynamic_cast<TScrollContent *>(m_content))
        content->Fit();
}

TCameraForm *TCameraFormList::AddView(TCameraConfig *configuration, int position)
{
    // The record exists before the window and view. If creating or initializing them throws, the
    // error is logged and the record is still added, possibly without a host or view, which is why
    // later code checks View().
    auto form = std::make_unique<TCameraForm>();
    TCameraForm *record = form.get();
    record->Configuration = configuration;
    try {
        auto *host = new TCForm(m_content);
        record->Host = host;
        host->setGeometry(configuration->WindowLeft, configuration->WindowTop, configuration->WindowWidth,
                          configuration->WindowHeight);
        auto *view = new TfraCamera(host);
        view->setAutoFillBackground(true);
        host->SetView(view);
        view->Initialize(configuration, m_cameraConfigList.get());
        // The raw record pointer stays valid while the record lives because m_items holds it by
        // unique_ptr. The record's Mode is updated before the host hears of the change.
        view->OnModeChanged = [record](TfraCamera *v, TCameraMode mode) {
            record->Mode = mode;
            if (record->OnModeChanged)
                record->OnModeChanged(v, mode);
        };
        host->show();
        host->raise();
        // Events pass through the record's handler, which is set below to relay to the list.
        view->OnCameraEvent = [record](std::unique_ptr<TCameraEvent> event) {
            if (record->OnCameraEvent)
                record->OnCameraEvent(std::move(event));
        };
        view->OnLog = [this](const QString &title, const QString &text) { Log(title, text); };
    } catch (const std::exception &e) {
        Log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    if (TfraCamera *view = record->View())
        view->OnSelect = [this](TfraCamera *v, int id) { SelectCamera(v, id); };
    record->OnModeChanged = m_onModeChanged;
    record->OnCameraEvent = [this](std::unique_ptr<TCameraEvent> event) { CameraEventRelay(std::move(event)); };
    // Any position out of range, such as -1, appends.
    if (position >= 0 && position < Count())
        m_items.insert(m_items.begin() + position, std::move(form));
    else
        m_items.push_back(std::move(form));
    FitScrollContent();
    return record;
}

void TCameraFormList::CameraEventRelay(std::unique_ptr<TCameraEvent> event)
{
    if (OnCameraEvent)
        OnCameraEvent(std::move(event));
}

// The loop runs at least once, so stopping takes at least 100 ms. The view is looked up again
// after every pump and the loop ends when the view is gone, is no longer busy, or
// StopViewTimeoutMs has passed.
void TCameraFormList::StopView(int index)
{
    QElapsedTimer timer;
    timer.start();
    TCameraForm *form = Items(index);
    TfraCamera *view = form ? form->View() : nullptr;
    if (view)
        view->StopCamera();
    for (;;) {
        ProcessMessagesFor(100);
        // The record may have gone while messages were processed.
        form = Items(index);
        view = form ? form->View() : nullptr;
        if (!view || !view->IsBusy() || timer.elapsed() > StopViewTimeoutMs)
            break;
    }
}

void TCameraFormList::DeleteView(int index)
{
    if (!Items(index))
        return;
    TCameraForm *form = Items(index);
    StopView(index);
    // The record is found again by pointer because pumping messages in StopView may have moved it.
    // Erasing it runs the record's destructor, which shuts down and deletes the host.
    const int at = IndexOf(form);
    if (at >= 0)
        m_items.erase(m_items.begin() + at);
    FitScrollContent();
}

void TCameraFormList::Clear()
{
    // Every view is stopped first; destroying the records then shuts down and deletes each host.
    for (int i = 0; i < Count(); ++i)
        StopView(i);
    m_items.clear();
}

void TCameraFormList::BuildViews()
{
    for (int i = 0; i < m_cameraConfigList->ItemCount(); ++i)
        AddView(m_cameraConfigList->CameraAt(i), -1);
}

void TCameraFormList::ApplyChange(TCameraConfig *live, TCameraConfig &changed)
{
    TCameraForm *host = FindByGUID(live->GUID);
    if (!host)
        return;
    // These settings need a new view, not just a new configuration: the old view is removed and a
    // new one is built in the same place.
    const bool rebuild = changed.CameraPassword != live->CameraPassword
                         || changed.CameraUsername != live->CameraUsername
                         || changed.HTTPAddress != live->HTTPAddress
                         || changed.CameraResolution != live->CameraResolution
                         || changed.FrameRate != live->FrameRate;
    if (rebuild) {
        const QRect place = host->Host ? host->Host->geometry() : QRect();
        DeleteView(IndexOf(host));
        // The new values are assigned before AddView, so the rebuilt view is initialized with
        // them.
        live->AssignFrom(changed);
        TCameraForm *rebuilt = AddView(live, -1);
        if (rebuilt->Host && place.isValid())
            rebuilt->Host->setGeometry(place);
        rebuilt->Mode = cmLiveView;
        live->AssignFrom(changed);
        if (TfraCamera *view = rebuilt->View())
            view->ApplyConfiguration(live, true);
        return;
    }
    TfraCamera *view = host->View();
    // A recording camera whose location or codec changes drops back to live view before the new
    // values are applied.
    if ((host->Mode == cmMotionRecording || host->Mode == cmContinuousRecording)
        && (changed.CameraLocation != live->CameraLocation || changed.CameraCodec != live->CameraCodec)) {
        // The recording ends under the old location and codec.
        host->Mode = cmLiveView;
        if (view)
            view->SetMode(cmLiveView);
    }
    live->AssignFrom(changed);
    if (view)
        view->ApplyConfiguration(live, false);
}

void TCameraFormList::SortByCameraID()
{
    TCameraConfigList &list = *m_cameraConfigList;
    // This is a bubble sort that swaps only on a strictly greater CameraID, so equal IDs keep
    // their order. IDs 3, 1, 2 become 1, 3, 2, then 1, 2, 3, and a pass with no swap ends the
    // loop.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i + 1 < list.ItemCount(); ++i)
            if (list.CameraAt(i)->CameraID > list.CameraAt(i + 1)->CameraID) {
                list.ExchangeItems(i, i + 1);
                exchanged = true;
            }
    }
    // The records are rebuilt in configuration order. A moved-from pointer is null, so the second
    // loop picks up only the records that were not matched.
    std::vector<std::unique_ptr<TCameraForm>> ordered;
    for (int i = 0; i < list.ItemCount(); ++i)
        for (auto &item : m_items)
            if (item && item->Configuration == list.CameraAt(i)) {
                ordered.push_back(std::move(item));
                break;
            }
    for (auto &item : m_items) // records without a configuration keep their relative order at the end
        if (item)
            ordered.push_back(std::move(item));
    m_items = std::move(ordered);
}

void TCameraFormList::Synchronize(TCameraConfigList &newList)
{
    TCameraConfigList &live = *m_cameraConfigList;
    // 1. Additions.
    for (int i = 0; i < newList.ItemCount(); ++i) {
        TCameraConfig *partner = newList.CameraAt(i);
        if (live.FindCameraByGUID(partner->GUID))
            continue;
        // The live list gets its own copy, so later edits to newList do not reach it.
        auto *copy = new TCameraConfig;
        copy->AssignFrom(*partner);
        live.AddCamera(copy);
        AddView(copy, -1);
    }
    // 2. Removals.
    for (int i = live.ItemCount() - 1; i >= 0; --i) {
        TCameraConfig *config = live.CameraAt(i);
        if (newList.FindCameraByGUID(config->GUID))
            continue;
        if (TCameraForm *form = FindByGUID(config->GUID))
            DeleteView(IndexOf(form));
        live.RemoveItem(config);
    }
    // 3. Changes.
    for (int i = 0; i < live.ItemCount(); ++i) {
        TCameraConfig *config = live.CameraAt(i);
        TCameraConfig *partner = newList.FindCameraByGUID(config->GUID);
        // Only configurations that differ are applied. A rebuild in ApplyChange leaves the
        // configuration at the same index, so the loop stays in step.
        if (partner && !config->IsEqual(*partner))
            ApplyChange(config, *partner);
    }
    // 4. Order.
    SortByCameraID();
    FitScrollContent();
}

void TCameraFormList::SelectCamera(TfraCamera *, int cameraId)
{
    // Every record whose CameraID matches is marked. If IDs repeat, several are marked and the
    // last one's index is reported, the same one SelectedIndex returns.
    int selected = -1;
    for (int i = 0; i < Count(); ++i) {
        TCameraForm *form = m_items[size_t(i)].get();
        form->Selected = form->Configuration && form->Configuration->CameraID == cameraId;
        if (form->Host)
            form->Host->SetSelected(form->Selected);
        if (form->Selected) {
            selected = i;
            if (form->Host)
                form->Host->raise();
        }
        if (form->Host)
            form->Host->update();
    }
    if (selected >= 0 && OnViewSelected)
        OnViewSelected(this, selected);
}

int TCameraFormList::SelectedIndex() const
{
    int index = -1;
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->Selected)
            index = i;
    return index;
}

TCForm *TCameraFormList::SelectedHost() const
{
    TCameraForm *form = Items(SelectedIndex());
    return form ? form->Host : nullptr;
}

void TCameraFormList::SwitchCameras(bool on, bool all)
{
    // With all false and no selection, no camera is touched.
    const int selected = SelectedIndex();
    for (int i = 0; i < Count(); ++i) {
        if (!all && i != selected)
            continue;
        if (TfraCamera *view = m_items[size_t(i)]->View())
            view->SwitchCamera(on, false);
    }
}

void TCameraFormList::SetCameraMode(TCameraMode mode, bool all)
{
    const int selected = SelectedIndex();
    for (int i = 0; i < Count(); ++i) {
        if (!all && i != selected)
            continue;
        TCameraForm *form = m_items[size_t(i)].get();
        // The record's mode is set first; if SetMode throws, it is reset to the mode the view
        // actually kept.
        form->Mode = mode;
        if (TfraCamera *view = form->View()) {
            try {
                view->SetMode(mode);
            } catch (const std::exception &e) {
                // One camera that cannot record must not keep the others from it.
                form->Mode = view->Mode();
                Log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
            }
        }
    }
}

void TCameraFormList::EndRecordings()
{
    for (auto &item : m_items) {
        TfraCamera *view = item->View();
        if (!view || (view->Mode() != cmMotionRecording && view->Mode() != cmContinuousRecording))
            continue;
        try {
            view->SetMode(cmLiveView);
        } catch (const std::exception &e) {
            Log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        }
        // The record takes the view's real mode even when switching failed.
        item->Mode = view->Mode();
    }
}

bool TCameraFormList::AllSwitchedOff() const
{
    for (auto &item : m_items)
        if (TfraCamera *view = item->View(); view && view->SwitchedOn())
            return false;
    return true;
}

void TCameraFormList::DetachAll()
{
    for (auto &item : m_items)
        if (TfraCamera *view = item->View()) {
            // Clearing the handlers stops callbacks to the host while closing; OnLog stays
            // attached.
            view->OnSelect = nullptr;
            view->OnModeChanged = nullptr;
            view->OnCameraEvent = nullptr;
            view->PrepareClose();
        }
}

void TCameraFormList::SetDiskLow(bool diskLow)
{
    // Only views whose state differs are told.
    for (auto &item : m_items)
        if (TfraCamera *view = item->View(); view && view->DiskLow() != diskLow)
            view->SetDiskLow(diskLow);
}

void TCameraFormList::ToggleReplay()
{
    for (auto &item : m_items)
        if (TfraCamera *view = item->View(); view && view->SwitchedOn())
            view->ToggleReplay();
}

void TCameraFormList::SetReplayPosition(int position)
{
    for (auto &item : m_items)
        if (TfraCamera *view = item->View(); view && view->SwitchedOn()) {
            // Replay is turned on first, so the position is shown in replay.
            if (!view->ReplayOn())
                view->ToggleReplay();
            view->ShowReplayFrame(position);
        }
}

void TCameraFormList::SetCompactHeader(bool compact)
{
    for (auto &item : m_items)
        if (TfraCamera *view = item->View())
            view->SetCompactHeader(compact);
}

void TCameraFormList::SetModeChangedHandler(std::function<void(TfraCamera *, TCameraMode)> handler)
{
    // The handler is stored so that records added later by AddView get it as well.
    m_onModeChanged = std::move(handler);
    for (auto &item : m_items)
        item->OnModeChanged = m_onModeChanged;
}
