#pragma once
// "Events": the events of the event store in a sortable table, the still of
// the selected event, deleting events with their stills, and the way to the
// recording of an event. A tool window that stays on top and keeps its
// place and the height of its still under "frmEvents".

#include "dialogs/event_table_model.h"
#include "dialogs/events_legend.h"
#include "dialogs/remembered_window.h"

#include <QImage>
#include <QPointer>

#include <cstdint>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;
class CameraEvent;
class EventStore;
class ImageButton;
class LinkLabel;

// The still of the selected event: centred, shrunk to fit, never enlarged.
class EventStill : public QWidget {
    Q_OBJECT
public:
    explicit EventStill(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    // The factor the picture is drawn at: the smaller of 1 and the two
    // ratios of this widget's side to the picture's (a side of 0 counts 1).
    double scale() const;

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_image;
};

class EventsWindow : public RememberedWindow {
    Q_OBJECT
public:
    static constexpr const char *kName = "frmEvents";

    // The store outlives the window (the main window frees the window first).
    explicit EventsWindow(EventStore *store, QWidget *parent = nullptr);
    ~EventsWindow() override;

    // Loads every row afresh (also at a change of day).
    void reload();
    // The row of an event just appended to the store.
    void addEvent(const CameraEvent &event);

    EventTableModel *model() const { return m_model; }
    QTreeView *table() const { return m_table; }
    QLabel *header() const { return m_header; }
    EventStill *still() const { return m_still; }
    ImageButton *playbackButton() const { return m_playbackButton; }
    LinkLabel *clearListLink() const { return m_clearList; }
    ImageButton *infoButton() const { return m_infoButton; }
    QMenu *timeDisplayMenu() const { return m_menu; }
    EventsLegend *legend() const { return m_legend; }

    // The menu's commands.
    void deleteSelected();
    void clearList();
    void refresh();
    void copyStillToClipboard();
    void setTimeDisplay(TimeDisplay display);
    void showLegend();
    void playSelected();

signals:
    // Asked to close: the owner frees the window.
    void windowClosed();
    // The playback button: the playback window is wanted.
    void playbackRequested();
    // Then the selected event's recording and where in it the event lies.
    void videoFileSelectedForPlay(const QString &fileName, int frameOffset, double positionSec);
    // Deleting: after each event; and once when the store lost records.
    void deletionProgress(int done, int total);
    void eventsDeleted();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenu();
    void selectionChanged();
    // The selected rows' ids in table order.
    std::vector<int32_t> selectedIds() const;
    void showCount(const char *pattern);
    void placePlaybackButton();

    EventStore *m_store;
    EventTableModel *m_model;
    QLabel *m_header = nullptr;
    LinkLabel *m_clearList = nullptr;
    ImageButton *m_infoButton = nullptr;
    QSplitter *m_splitter = nullptr;
    QTreeView *m_table = nullptr;
    EventStill *m_still = nullptr;
    ImageButton *m_playbackButton = nullptr;
    QMenu *m_menu = nullptr;
    QActionGroup *m_timeModes = nullptr;
    QAction *m_dayTimeAction = nullptr;
    QAction *m_timeStampAction = nullptr;
    QAction *m_ageAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_refreshAction = nullptr;
    QPointer<EventsLegend> m_legend;
    bool m_splitRestored = false;
};
