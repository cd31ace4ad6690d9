/*
 * A tool window that plays recorded AVI files. The header picks a camera location, a date and a
 * start time, which together name one file in the configured video folder. The area below plays
 * that file with a QMediaPlayer, a message line, play/pause and a position slider. Changing the
 * location or date lists again the times found on disk, and changing the time closes the player
 * and sizes the window to the file's frame. Play and playEventVideo load a file and start a timer;
 * its expiry, together with the player reporting loaded media, applies the wanted play state and
 * start position. While an event video plays, the date field is blanked and its value kept in
 * m_keptDate until the field is clicked or focused.
 */
#include "dialogs/playback_window.h"

#include "app/title_bar.h"
#include "common/file_names.h"
#include "common/paths.h"
#include "config/station_config.h"
#include "recording/avi_reader.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>

namespace {

// Height of the header strip; layOutPlayer puts the player area directly below it.
constexpr int kHeaderHeight = 30;
constexpr int kMinVideoWidth = 240;
// These two are added to the video frame size in onTimeChanged to give the window's outer size.
constexpr int kExtraWidth = 130;
constexpr int kExtraHeight = 152;

// Builds the message line text. Unlisted error codes fall back to a generic reason, and a
// non-empty detail is appended in parentheses.
QString playerErrorText(QMediaPlayer::Error error, const QString &detail)
{
    QString reason;
    switch (error) {
    case QMediaPlayer::ResourceError: reason = QStringLiteral("the file could not be read"); break;
    case QMediaPlayer::FormatError:
        reason = QStringLiteral("its video format is not supported here (is the GStreamer plugin for it installed?)");
        break;
    case QMediaPlayer::AccessDeniedError: reason = QStringLiteral("access to the file was denied"); break;
    default: reason = QStringLiteral("the player failed"); break;
    }
    QString text = QStringLiteral("This recording cannot be played: %1.").arg(reason);
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

} // namespace

// A tool window that stays on top and has only a title, a system menu and a close button. Because
// of WA_DeleteOnClose it is deleted once closed.
PlaybackWindow::PlaybackWindow(QWidget *parent)
    : RememberedWindow(QString::fromLatin1(kName), parent,
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Playback Recorded Video"));
    setAccessibleName(windowTitle());
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    resize(375, 329);
    // Centres the initial 375 by 329 window on the screen it belongs to, when there is one.
    if (const QScreen *shown = screen())
        move(shown->availableGeometry().center() - rect().center());

    m_headerPanel = new QWidget(this);
    m_headerPanel->setObjectName(QStringLiteral("pnlHeader"));
    m_headerPanel->setFixedHeight(kHeaderHeight);
    auto *header = new QHBoxLayout(m_headerPanel);
    header->setContentsMargins(2, 1, 2, 1);
    header->setSpacing(3);
    m_location = new QComboBox(m_headerPanel);
    m_location->setObjectName(QStringLiteral("cbLocation"));
    m_location->setAccessibleName(QStringLiteral("Camera location"));
    m_location->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_date = new QDateEdit(m_headerPanel);
    m_date->setObjectName(QStringLiteral("dtRecording"));
    m_date->setAccessibleName(QStringLiteral("Recording date"));
    m_date->setCalendarPopup(true);
    // The special value text shows while the date equals minimumDate, which is how hideDate blanks
    // the field.
    m_date->setSpecialValueText(QStringLiteral(" ")); // shown while no date is chosen
    // The filter lets a click on the blanked date, or focus moving to it, bring back the kept
    // date.
    m_date->installEventFilter(this);
    m_time = new QComboBox(m_headerPanel);
    m_time->setObjectName(QStringLiteral("cbTime"));
    m_time->setAccessibleName(QStringLiteral("Recording start time"));
    m_playButton = new ImageButton(QStringLiteral("btnPlayback"), QStringLiteral("playback"),
        QStringLiteral("Playback Recorded Video"), m_headerPanel);
    m_externalButton = new ImageButton(QStringLiteral("JvTransparentButton21"), QStringLiteral("external"),
        QStringLiteral("Play in External Viewer"), m_headerPanel);
    for (ImageButton *button : {m_playButton, m_externalButton})
        button->setIconSize(QSize(20, 20));
    header->addWidget(m_location, 1);
    header->addWidget(m_date);
    header->addWidget(m_time);
    header->addWidget(m_playButton);
    header->addWidget(m_externalButton);

    // The player: picture, a line for its messages, and play/pause with the
    // position to seek.
    m_playerArea = new QWidget(this);
    auto *area = new QVBoxLayout(m_playerArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    m_video = new QVideoWidget(m_playerArea);
    m_video->setObjectName(QStringLiteral("WindowsMediaPlayer"));
    m_video->setAccessibleName(QStringLiteral("Recording"));
    m_video->setFocusPolicy(Qt::StrongFocus);
    m_video->setContextMenuPolicy(Qt::CustomContextMenu);
    m_status = new QLabel(m_playerArea);
    m_status->setObjectName(QStringLiteral("lblPlayerStatus"));
    m_status->setWordWrap(true);
    m_status->setAccessibleName(QStringLiteral("Player message"));
    m_status->hide();
    auto *transport = new QHBoxLayout;
    transport->setContentsMargins(2, 1, 2, 1);
    m_pauseButton = new QToolButton(m_playerArea);
    m_pauseButton->setObjectName(QStringLiteral("btnPlayPause"));
    m_pauseButton->setText(QStringLiteral("Play"));
    m_pauseButton->setAccessibleName(QStringLiteral("Play or pause"));
    m_position = new QSlider(Qt::Horizontal, m_playerArea);
    m_position->setObjectName(QStringLiteral("tbPosition"));
    m_position->setAccessibleName(QStringLiteral("Position in the recording"));
    transport->addWidget(m_pauseButton);
    transport->addWidget(m_position, 1);
    area->addWidget(m_video, 1);
    area->addWidget(m_status);
    area->addLayout(transport);

    m_externalMenu = new QMenu(this);
    m_externalMenu->setObjectName(QStringLiteral("pmnuExternal"));
    QAction *external = m_externalMenu->addAction(QStringLiteral("Launch in default player"));
    external->setObjectName(QStringLiteral("actDefaultPlayer"));
    connect(external, &QAction::triggered, this, &PlaybackWindow::openExternally);
    connect(m_video, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { m_externalMenu->popup(m_video->mapToGlobal(at)); });

    m_player = new QMediaPlayer(this);
    m_player->setVideoOutput(m_video);
    m_tick = new QTimer(this);
    m_tick->setObjectName(QStringLiteral("Timer1"));
    // The timer runs once per load: onTick stops it right away, and play starts it again.
    m_tick->setInterval(kPendingPlayMs);
    connect(m_tick, &QTimer::timeout, this, &PlaybackWindow::onTick);

    connect(m_location, &QComboBox::currentIndexChanged, this, &PlaybackWindow::onLocationChanged);
    // A date change takes the same path as a location change, because both alter the list of start
    // times.
    connect(m_date, &QDateEdit::dateChanged, this, &PlaybackWindow::onLocationChanged);
    connect(m_time, &QComboBox::currentIndexChanged, this, &PlaybackWindow::onTimeChanged);
    connect(m_playButton, &QToolButton::clicked, this, &PlaybackWindow::onPlayClicked);
    connect(m_externalButton, &QToolButton::clicked, this, &PlaybackWindow::openExternally);
    // Pauses while playing. Otherwise it plays only if a source is set, so the button does nothing
    // before a recording has been loaded.
    connect(m_pauseButton, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else if (!m_player->source().isEmpty())
            m_player->play();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PlaybackWindow::updateTransport);
    connect(m_player, &QMediaPlayer::durationChanged, this, &PlaybackWindow::updateTransport);
    // The slider counts tenths of a second: 12 345 ms shows as 123. It is not moved while the user
    // drags it.
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!m_position->isSliderDown())
            m_position->setValue(static_cast<int>(ms / 100));
    });
    // Converts back to milliseconds: 123 seeks to 12 300 ms.
    connect(m_position, &QSlider::sliderMoved, this, [this](int tenths) { m_player->setPosition(tenths * 100LL); });
    // Once a load is pending, reaching LoadedMedia or BufferedMedia applies it. InvalidMedia
    // without a player error is reported as a format error, and only if no message already shows,
    // so a more specific one stays.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (m_pending && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia))
            applyPending();
        // Some files are refused without an error of the player's own.
        if (status == QMediaPlayer::InvalidMedia && !m_status->isVisible())
            showStatus(playerErrorText(
                m_player->error() == QMediaPlayer::NoError ? QMediaPlayer::FormatError : m_player->error(),
                m_player->errorString()));
    });
    // Every real player error replaces the message line.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &detail) {
        if (error != QMediaPlayer::NoError)
            showStatus(playerErrorText(error, detail));
    });

    setTabOrder(m_location, m_date);
    setTabOrder(m_date, m_time);
    setTabOrder(m_time, m_playButton);
    setTabOrder(m_playButton, m_externalButton);
    setTabOrder(m_externalButton, m_video);
    setTabOrder(m_video, m_pauseButton);
    setTabOrder(m_pauseButton, m_position);
    // Starts with Play and an empty slider range, and places the header and player area by hand.
    updateTransport();
    layOutPlayer();
}

PlaybackWindow::~PlaybackWindow()
{
    // The player lets go of its output before the widget goes.
    m_player->stop();
    m_player->setVideoOutput(nullptr);
}

void PlaybackWindow::setConfiguration(const StationConfig *config) { m_config = config; }

// Signals are blocked so filling the list does not trigger onLocationChanged. Index -1 leaves no
// location chosen until showEvent picks the first.
void PlaybackWindow::setLocations(const QStringList &locations)
{
    const QSignalBlocker quiet(m_location);
    m_location->clear();
    m_location->addItems(locations);
    m_location->setCurrentIndex(-1);
}

// Empty while no configuration has been set.
QString PlaybackWindow::videoFolder() const
{
    return m_config ? paths::withTrailingSlash(m_config->folderVideoFiles) : QString();
}

// While the date field is blanked, the kept date stands in for it.
QDate PlaybackWindow::recordingDate() const { return m_dateHidden ? m_keptDate : m_date->date(); }

// Gives the start of a recording's file name: the safePart of the location, an underscore and the
// date as yyyyMMdd.
QString PlaybackWindow::recordingPrefix(const QString &location, const QDate &day)
{
    return fileNames::safePart(location) + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd"));
}

QString PlaybackWindow::startTimeText(const QString &fileName, const QString &prefix)
{
    // "<prefix>_hhmmss.avi": anything else is another location's or no recording.
    constexpr qsizetype kTail = 1 + 6 + 4;
    // Example: for the prefix "X", the name "X_134501.avi" has length 1 + 11 and passes these
    // checks, and it yields "13:45:01"; "X_1345.avi" or "Y_134501.avi" give an empty result.
    if (fileName.size() != prefix.size() + kTail || !fileName.startsWith(prefix)
        || fileName.at(prefix.size()) != QLatin1Char('_') || !fileName.endsWith(QLatin1String(".avi")))
        return {};
    const QString digits = fileName.mid(prefix.size() + 1, 6);
    if (!std::all_of(
            digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return {};
    return digits.left(2) + QLatin1Char(':') + digits.mid(2, 2) + QLatin1Char(':') + digits.mid(4, 2);
}

// The name filter with CaseSensitive admits only lower-case ".avi", and sorting by name puts the
// times in ascending order.
QStringList PlaybackWindow::recordingTimes(const QString &folder, const QString &location, const QDate &day)
{
    const QString prefix = recordingPrefix(location, day);
    // The location is matched in code, not as a pattern: it may hold "*",
    // "?" or "[".
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.avi")}, QDir::Files | QDir::Readable | QDir::CaseSensitive, QDir::Name);
    QStringList times;
    for (const QFileInfo &file : files) {
        // Empty files are skipped and never offered as a start time.
        if (file.size() <= 0)
            continue;
        const QString time = startTimeText(file.fileName(), prefix);
        if (!time.isEmpty())
            times.append(time);
    }
    return times;
}

// Rebuilds the path from the three choices, removing the colons from the time ("13:45:01" becomes
// "134501"). It is empty unless both a location and a time are selected.
QString PlaybackWindow::selectedFileName() const
{
    if (m_location->currentIndex() < 0 || m_time->currentIndex() < 0)
        return {};
    QString time = m_time->currentText();
    time.remove(QLatin1Char(':'));
    return videoFolder() + recordingPrefix(m_location->currentText(), recordingDate()) + QLatin1Char('_') + time
        + QStringLiteral(".avi");
}

// Runs only for shows the application asks for, not for spontaneous ones from the window system.
// It resets the date to today and picks the first location with signals blocked, then calls the
// handlers itself.
void PlaybackWindow::showEvent(QShowEvent *event)
{
    RememberedWindow::showEvent(event);
    if (event->spontaneous())
        return;
    {
        const QSignalBlocker quiet(m_date);
        m_dateHidden = false;
        m_date->setDate(QDate::currentDate());
    }
    if (m_location->count() > 0) {
        const QSignalBlocker quiet(m_location);
        m_location->setCurrentIndex(0);
    }
    // onTimeChanged is called explicitly because onLocationChanged fills the time list with
    // signals blocked.
    if (m_location->currentIndex() >= 0) {
        onLocationChanged();
        if (m_time->count() > 0)
            onTimeChanged();
    }
}

// Stops the timer and clears the pending flag, so a late tick or status change cannot apply an old
// request. The empty source releases the file.
void PlaybackWindow::closeMedia()
{
    m_tick->stop();
    m_pending = false;
    m_player->stop();
    m_player->setSource(QUrl());
    m_status->hide();
}

// showDate comes first, so recordingDate returns the field's own date for the new listing.
void PlaybackWindow::onLocationChanged()
{
    showDate();
    closeMedia();
    const QStringList times = m_location->currentIndex() < 0
        ? QStringList()
        : recordingTimes(videoFolder(), m_location->currentText(), recordingDate());
    const QSignalBlocker quiet(m_time);
    m_time->clear();
    m_time->addItems(times);
    // The first time is selected silently; onTimeChanged runs only on a later change of the time
    // or from showEvent.
    m_time->setCurrentIndex(times.isEmpty() ? -1 : 0);
}

void PlaybackWindow::onTimeChanged()
{
    closeMedia();
    const QString fileName = selectedFileName();
    if (fileName.isEmpty())
        return;
    // An unreadable AVI, or one reporting no positive frame size, leaves the window size
    // unchanged.
    const AviInfo info = readAviInfo(fileName);
    if (!info.valid || info.width <= 0 || info.height <= 0)
        return;
    // Example: a 176 by 144 video gives width 240 and an outer size of 370 by 296.
    const int width = std::max(info.width, kMinVideoWidth);
    // The difference between the frame and client geometry is the title bar and borders;
    // subtracting it makes the resize reach the outer size above.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(QSize(width + kExtraWidth, info.height + kExtraHeight) - frame);
    layOutPlayer();
}

void PlaybackWindow::onPlayClicked()
{
    const QString fileName = selectedFileName();
    if (!fileName.isEmpty())
        play(fileName, true, false, 0);
}

// Stores the wanted start position and play state for applyPending. With resetSelection the header
// selection is cleared and the date blanked, with signals blocked so no handler closes the media
// again.
void PlaybackWindow::play(const QString &fileName, bool startPlaying, bool resetSelection, double startSec)
{
    m_startSec = startSec;
    m_startPlaying = startPlaying;
    if (resetSelection) {
        const QSignalBlocker quietLocation(m_location);
        const QSignalBlocker quietTime(m_time);
        m_location->setCurrentIndex(-1);
        m_time->setCurrentIndex(-1);
        hideDate();
        m_video->setFocus();
    }
    m_status->hide();
    // For a missing file only the message shows; the timer is not started and the player is left
    // as it was.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        showStatus(QStringLiteral("The recording %1 does not exist (any more).")
                       .arg(fileName.isEmpty() ? QStringLiteral("of this event") : fileName));
        return;
    }
    // The pending flag stays false until the timer fires, so status changes during loading do not
    // apply the request early.
    m_pending = false;
    m_tick->start();
    m_player->setSource(QUrl::fromLocalFile(fileName));
}

void PlaybackWindow::playEventVideo(const QString &fileName, double positionSec)
{
    // Event videos load paused, at the scaled position, with the header selection cleared.
    play(fileName, false, true, positionSec * kEventPositionFactor);
}

// Sets the pending flag. If the media is already loaded, buffered, ended or invalid it is applied
// now; otherwise the mediaStatusChanged handler applies it on LoadedMedia or BufferedMedia.
void PlaybackWindow::onTick()
{
    m_tick->stop();
    // The player may still be reading the file: it is told once it has it.
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    m_pending = true;
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
        || status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
        applyPending();
}

void PlaybackWindow::applyPending()
{
    m_pending = false;
    if (m_startPlaying)
        m_player->play();
    else
        m_player->pause();
    // Only a positive start is applied, converted to rounded milliseconds: 2.5 s becomes 2500 ms.
    if (m_startSec > 0)
        m_player->setPosition(std::llround(m_startSec * 1000.0));
    emit pendingPlayDone();
}

// Goes only by the header selection. After an event video, whose selection is cleared, it shows
// the selection message.
void PlaybackWindow::openExternally()
{
    const QString fileName = selectedFileName();
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))
            showStatus(QStringLiteral("No program on this workstation opened %1.").arg(fileName));
        return;
    }
    // Without a nested event loop: the cameras keep running meanwhile.
    auto *box = new QMessageBox(QMessageBox::Information, windowTitle(),
        QStringLiteral("Please select the camera location, date and time of recording!"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SelectRecordingMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void PlaybackWindow::hideDate()
{
    // Returning early keeps a second call from overwriting the kept date with the minimum date.
    if (m_dateHidden)
        return;
    m_keptDate = m_date->date();
    m_dateHidden = true;
    const QSignalBlocker quiet(m_date);
    m_date->setDate(m_date->minimumDate()); // shows the blank special text
}

void PlaybackWindow::showDate()
{
    if (!m_dateHidden)
        return;
    m_dateHidden = false;
    const QSignalBlocker quiet(m_date);
    m_date->setDate(m_keptDate);
}

// The date is restored before the date field handles the press or focus, and the event then goes
// on to the base filter.
bool PlaybackWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_date && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn))
        showDate();
    return RememberedWindow::eventFilter(watched, event);
}

void PlaybackWindow::showStatus(const QString &text)
{
    m_status->setText(text);
    m_status->show();
}

void PlaybackWindow::updateTransport()
{
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_pauseButton->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // The range is in tenths of a second, matching positionChanged; a duration of 0 gives the
    // range 0 to 0.
    m_position->setRange(0, static_cast<int>(m_player->duration() / 100));
}

// The header gets the top strip at full width, the player area gets the rest, and its height is
// clamped at 0 for very small windows.
void PlaybackWindow::layOutPlayer()
{
    m_headerPanel->setGeometry(0, 0, width(), kHeaderHeight);
    m_playerArea->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

void PlaybackWindow::resizeEvent(QResizeEvent *event)
{
    RememberedWindow::resizeEvent(event);
    layOutPlayer();
}

// windowClosed is emitted before the base close handling, which ends with the window deleted
// because of WA_DeleteOnClose.
void PlaybackWindow::closeEvent(QCloseEvent *event)
{
    emit windowClosed();
    RememberedWindow::closeEvent(event);
}
