#pragma once
// "Playback Recorded Video": finds the recordings of one camera location on
// one day by their file names, lists their start times and plays the chosen
// one in an embedded player, or hands it to the desktop's default program.
// A tool window that stays on top, keeps its place under "frmRecordings"
// and frees itself when closed.

#include "dialogs/remembered_window.h"

#include <QDate>
#include <QMediaPlayer>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class QVideoWidget;
class ImageButton;
class StationConfig;

class PlaybackWindow : public RememberedWindow {
    Q_OBJECT
public:
    static constexpr const char *kName = "frmRecordings";
    // An event's position times this is where its recording opens (the one
    // place that says so). Recordings keep real time, so an event's position
    // is the real second of its file: 1. Files whose frames were written a
    // fixed number of times each needed 2.
    static constexpr double kEventPositionFactor = 1.0;
    // How long after loading a file the pending play or pause and seek run.
    static constexpr int kPendingPlayMs = 500;

    explicit PlaybackWindow(QWidget *parent = nullptr);
    ~PlaybackWindow() override;

    // Set at every opening: the configuration (read for the video folder,
    // outlives the window) and the locations of the cameras in
    // configuration order, which clears the selection.
    void setConfiguration(const StationConfig *config);
    void setLocations(const QStringList &locations);

    // Loads fileName into the player; after kPendingPlayMs it plays
    // (startPlaying) or pauses, at startSec when above 0. resetSelection
    // clears location, date and time and gives the player the focus.
    void play(const QString &fileName, bool startPlaying, bool resetSelection, double startSec);
    // An event's recording, paused at its position (kEventPositionFactor).
    void playEventVideo(const QString &fileName, double positionSec);

    // The recording the location, date and time name; empty unless both a
    // location and a time are chosen.
    QString selectedFileName() const;
    // The day whose recordings are listed (kept while the date shows none).
    QDate recordingDate() const;
    // Opens the chosen recording with the desktop's default program, or
    // says what to choose first.
    void openExternally();

    // "hh:mm:ss" start times of the recordings of location on day in
    // folder: "<location>_<yyyymmdd>_<hhmmss>.avi" with the location made
    // safe as the recorder makes it; empty files and other names are left
    // out; in name order.
    static QStringList recordingTimes(const QString &folder, const QString &location, const QDate &day);
    // "09:05:03" from a name "<prefix>_090503.avi"; empty when the name has
    // another form.
    static QString startTimeText(const QString &fileName, const QString &prefix);
    // "<safe location>_<yyyymmdd>".
    static QString recordingPrefix(const QString &location, const QDate &day);

    QComboBox *locationBox() const { return m_location; }
    QDateEdit *dateEdit() const { return m_date; }
    QComboBox *timeBox() const { return m_time; }
    ImageButton *playButton() const { return m_playButton; }
    ImageButton *externalButton() const { return m_externalButton; }
    QMediaPlayer *player() const { return m_player; }
    QVideoWidget *video() const { return m_video; }
    QLabel *status() const { return m_status; }
    QTimer *pendingPlayTimer() const { return m_tick; }
    bool dateShown() const { return !m_dateHidden; }

signals:
    void windowClosed();
    // The pending play or pause and seek were given to the player.
    void pendingPlayDone();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLocationChanged();
    void onTimeChanged();
    void onPlayClicked();
    void onTick();
    void applyPending();
    void closeMedia();
    void hideDate();
    void showDate();
    QString videoFolder() const;
    void showStatus(const QString &text);
    void layOutPlayer();
    void updateTransport();

    const StationConfig *m_config = nullptr;
    QWidget *m_headerPanel = nullptr;
    QComboBox *m_location = nullptr;
    QDateEdit *m_date = nullptr;
    QComboBox *m_time = nullptr;
    ImageButton *m_playButton = nullptr;
    ImageButton *m_externalButton = nullptr;
    QWidget *m_playerArea = nullptr;
    QVideoWidget *m_video = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_pauseButton = nullptr;
    QSlider *m_position = nullptr;
    QMenu *m_externalMenu = nullptr;
    QMediaPlayer *m_player = nullptr;
    QTimer *m_tick = nullptr;
    double m_startSec = 0;
    bool m_startPlaying = false;
    bool m_pending = false; // the tick came before the player had the file
    bool m_dateHidden = false;
    QDate m_keptDate;
};
