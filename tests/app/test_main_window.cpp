// The main window in this process, on a program path in a temporary folder.

#include "app/main_window.h"
#include "app/title_bar.h"
#include "config/camera_catalog.h"
#include "config/station_config.h"
#include "events/event_store.h"
#include "events/ftp_uploader.h"
#include "small_file_system.h"
#include "station_application.h"
#include "test_support.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each test gets a fresh temporary folder and a program path inside it. The window places its
// sibling files beside that path: configuration, log, camera catalogue and event store. The files
// therefore land in the folder and disappear with it.
class MainWindowTest : public ::testing::Test {
protected:
    // Every test needs the shared application object before any widget is built. Settings stored
    // by an earlier test, such as the header size, are reset so they cannot leak into this one.
    void SetUp() override
    {
        testsupport::stationApplication();
        testsupport::clearStationSettings();
    }
    // The program file itself is never created. Only its folder and base name are used, to place
    // the files that the tests read and write.
    QString program() const { return m_dir.filePath(QStringLiteral("uoculant")); }

    QTemporaryDir m_dir;
};

// Throws std::runtime_error from inside event delivery when a QEvent::User arrives, so the
// exception travels up into the application's event loop. Every other event is passed on to
// QObject unchanged.
class Thrower : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("frame size out of range");
        return QObject::event(event);
    }
};

} // namespace

TEST_F(MainWindowTest, TitleBarControlsCarryTheirCaptionsAndHints)
{
    MainWindow form(program());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("uOculant"));
    // The title bar's 65-pixel height also fixes where the main scroll area starts, which is
    // checked against the scroll area's top further down.
    EXPECT_EQ(form.titleBar->height(), 65);
    EXPECT_EQ(form.titleLabel->text(), QStringLiteral("uOculant - Network Video Monitoring"));

    struct Image {
        const char *name;
        const char *hint;
        bool visible;
    };
    const Image images[] = {
        {"btnOnOff", "Switch all On", true},
        {"btnRecordAll", "Record all On", true},
        {"btnMotionAll", "Motion Sensing all On", true},
        {"btnPlayback", "Playback Recorded Video", true},
        {"btnHeaderSizing", "Change Camera Header View", true},
        {"btnModeReplay", "Freeze frame and quick track back", true},
        {"btnPrevious", "Previous Set of Cameras", false},
        {"btnNext", "Next Set of Cameras", false},
        {"btnInfo", "Information", true},
    };
    // isVisible() is false for every child until the window is shown, so the visibility column can
    // only be checked after show().
    form.show();
    for (const Image &image : images) {
        auto *button = form.findChild<ImageButton *>(QString::fromLatin1(image.name));
        ASSERT_NE(button, nullptr) << image.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(image.hint)) << image.name;
        // The hint serves both as the tooltip and as the accessible name, so both are compared
        // with the same text.
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(image.hint)) << image.name;
        EXPECT_EQ(button->isVisible(), image.visible) << image.name;
    }

    struct Text {
        const char *name;
        const char *caption;
        const char *hint;
    };
    const Text texts[] = {
        {"lblNewEvents", "New Events (0)", "Display the events window"},
        {"lblFreeSpace", nullptr, "Free disk space"}, // "- - - -" until the check at start-up
        {"lblCPU", "CPU", "CPU Usage"},
    };
    for (const Text &text : texts) {
        auto *label = form.findChild<QLabel *>(QString::fromLatin1(text.name));
        ASSERT_NE(label, nullptr) << text.name;
        // A null caption marks the free-space label, whose text is decided by the start-up check.
        // Only its "HD " prefix is compared.
        if (text.caption)
            EXPECT_EQ(label->text(), QString::fromUtf8(text.caption)) << text.name;
        else
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("HD "))) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(text.hint)) << text.name;
    }
    for (const char *name : {"btnOptions", "btnAbout", "btnWindow"})
        ASSERT_NE(form.findChild<QToolButton *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(form.optionsButton->text(), QStringLiteral("Options"));
    EXPECT_EQ(form.aboutButton->text(), QStringLiteral("About"));
    EXPECT_EQ(form.windowMenuButton->text(), QStringLiteral("Window"));
    // The Window tool button must hold the very menu object exposed as windowMenu, so the items
    // checked in the menu test are the ones this button opens.
    EXPECT_EQ(form.windowMenuButton->menu(), form.windowMenu);
    EXPECT_EQ(form.cpuGauge->toolTip(), QStringLiteral("CPU Usage"));
    EXPECT_FALSE(form.replaySlider->isVisible());
    EXPECT_TRUE(form.titleStrip->isVisible());

    auto *scroll = form.findChild<QScrollArea *>(QStringLiteral("scbMain"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(scroll->palette().color(scroll->backgroundRole()), QColor(Qt::white));
    EXPECT_EQ(scroll->geometry().top(), 65);
    // QRect::bottom() is top + height - 1. A bottom of height() - 1 therefore means the scroll
    // area fills the window to its last pixel row below the title bar.
    EXPECT_EQ(scroll->geometry().bottom(), form.height() - 1);
    form.close();
}

// The global buttons show their hint in a balloon at once when the mouse
// moves over them, for two seconds, and leaving closes it; the others keep
// Qt's delayed tooltip.
TEST_F(MainWindowTest, GlobalButtonsShowTheirHintInABalloon)
{
    MainWindow form(program());
    form.show();
    // sendEvent delivers the move synchronously, so the balloon state can be read on the next line
    // without running the event loop.
    const auto move = [](QWidget *w) {
        QMouseEvent event(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    };
    // A Leave event delivered directly is all a button receives when the pointer exits it, which
    // is enough to drive the close.
    const auto leave = [](QWidget *w) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(w, &event);
    };
    // Without cameras the global switches are disabled: only the replay
    // button takes the mouse.
    ASSERT_TRUE(form.replayButton->isEnabled());
    move(form.replayButton);
    EXPECT_TRUE(BalloonHint::showing());
    EXPECT_EQ(BalloonHint::text(), QStringLiteral("Freeze frame and quick track back"));
    leave(form.replayButton);
    EXPECT_FALSE(BalloonHint::showing()) << "leaving closes the balloon";

    move(form.replayButton);
    ASSERT_TRUE(BalloonHint::showing());
    // Spinning the loop for 300 ms lets pending timers fire. A freshly opened balloon must survive
    // them.
    QDeadlineTimer settle(300); // well inside the balloon's time
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(BalloonHint::showing()) << "a new balloon closed early";
    // The wait is capped at ten seconds, so a balloon that never closes fails the check instead of
    // hanging the test. With a two-second life it should end long before the cap.
    QDeadlineTimer deadline(10000);
    while (BalloonHint::showing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(BalloonHint::showing()) << "the balloon stays";
    leave(form.replayButton);

    // The playback button is not among the buttons that pop a balloon on mouse move, and the
    // disabled switch-all button must not either.
    move(form.playbackButton);
    EXPECT_FALSE(BalloonHint::showing()) << "a plain button got a balloon";
    move(form.switchAllButton);
    EXPECT_FALSE(BalloonHint::showing()) << "a disabled button got a balloon";

    // Every other hint comes as a balloon after the usual delay, and goes
    // when the mouse leaves.
    for (QWidget *control : std::initializer_list<QWidget *>{form.freeSpaceLabel, form.playbackButton}) {
        // A QHelpEvent of type ToolTip is what Qt sends once its delay has passed. Sending it
        // directly skips the wait and checks that the delayed hint also appears as a balloon with
        // the control's tooltip text.
        QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(control, &hint);
        EXPECT_TRUE(BalloonHint::showing()) << control->objectName().toStdString();
        EXPECT_EQ(BalloonHint::text(), control->toolTip());
        leave(control);
        EXPECT_FALSE(BalloonHint::showing()) << control->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, WindowMenuAndTimers)
{
    MainWindow form(program());
    QStringList top;
    for (QAction *action : form.windowMenu->actions())
        top << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Separators are listed as "-", so the order of entries and separators is compared in one go.
    // "Tile " with its trailing space is the exact expected text.
    EXPECT_EQ(top, (QStringList{"Layouts", "-", "Tile ", "-", "Page"}));
    // Whether an entry shows in a parent menu depends on the submenu's menuAction, not the QMenu
    // widget itself.
    EXPECT_FALSE(form.pageMenu->menuAction()->isVisible());

    struct Item {
        const char *name;
        const char *caption;
        QMenu *menu;
    };
    // Each action is found by object name and must sit in the given submenu. The caption is
    // compared exactly as listed, whatever the name suggests.
    const Item items[] = {
        {"mnuWindowLayoutsSave", "Save current layout...", form.layoutsMenu},
        {"mnuManageLayouts", "Manage Layouts...", form.layoutsMenu},
        {"mnuTileDefault", "Default", form.tileMenu},
        {"mnuTile2x2", "2x2", form.tileMenu},
        {"mnuTile3x4", "4x3", form.tileMenu},
        {"mnuTile4x4", "4x4", form.tileMenu},
        {"mnuNext", "Next", form.pageMenu},
        {"mnuPrevious", "Previous", form.pageMenu},
    };
    for (const Item &item : items) {
        auto *action = form.findChild<QAction *>(QString::fromLatin1(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
        EXPECT_TRUE(item.menu->actions().contains(action)) << item.name;
    }

    struct Timer {
        QTimer *timer;
        int interval;
        bool running;
    };
    // Intervals are in milliseconds: one second for CPU load, thirty seconds for free space, two
    // seconds for start-up, and four minutes for saving events. Only the start-up timer waits for
    // the show.
    const Timer timers[] = {{form.cpuLoadTimer, 1000, true}, {form.freeSpaceTimer, 30000, true},
        {form.startupTimer, 2000, false}, {form.saveEventsTimer, 240000, true}};
    for (const Timer &t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval) << t.timer->objectName().toStdString();
        EXPECT_EQ(t.timer->isActive(), t.running) << t.timer->objectName().toStdString();
    }
    form.show();
    EXPECT_TRUE(form.startupTimer->isActive()) << "the start-up timer runs from the show";
    form.close();
}

TEST_F(MainWindowTest, ExceptionsReachingTheEventLoopAreLoggedNotShown)
{
    auto form = std::make_unique<MainWindow>(program());
    // The handler captures form by reference, so it is cleared right after the single event is
    // processed and is never called once the window is gone.
    testsupport::stationApplication().onException = [&](const QString &message) { form->logException(message); };
    Thrower thrower;
    // postEvent followed by processEvents makes the throw happen during event dispatch. The test
    // expects the application to catch it there and hand its what() text to onException.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    testsupport::stationApplication().onException = nullptr;

    ASSERT_EQ(form->log().count(), 1);
    EXPECT_EQ(form->log().records()[0].title, QStringLiteral("Exception"));
    EXPECT_EQ(form->log().records()[0].description, QStringLiteral("frame size out of range"));
    // Any visible QMessageBox among the top-level widgets would mean the exception was shown to
    // the user instead of only being logged.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(widget) && widget->isVisible()) << "an exception was shown";
    const QByteArray log = readFile(m_dir.filePath(QStringLiteral("uoculant.log")));
    // The log line must end with "]Exception>", the message and CRLF. Whatever comes before the
    // "]" is not checked.
    EXPECT_TRUE(log.endsWith("]Exception>frame size out of range\r\n")) << log.toStdString();
}

TEST_F(MainWindowTest, FoldersGetTheirDelimiterAndOneLevelIsCreated)
{
    struct Case {
        const char *why;
        QString video; // as configured; empty: not configured
        QString expected; // after start-up
        bool created;
    };
    const QString base = m_dir.path();
    // An empty folder falls back to video/ beside the program and is created. A missing trailing
    // slash is added. "a/b/" needs two new levels; since only one level is created, and "a" is
    // absent, nothing is made.
    const Case cases[] = {
        {"default beside the program", {}, base + QStringLiteral("/video/"), true},
        {"delimiter added", base + QStringLiteral("/rec"), base + QStringLiteral("/rec/"), true},
        {"only one level is created", base + QStringLiteral("/a/b/"), base + QStringLiteral("/a/b/"), false},
    };
    for (const Case &c : cases) {
        {
            StationConfig config;
            config.folderVideoFiles = c.video;
            // The configuration is written under the program's base name before the window starts,
            // so start-up reads this case's folder.
            config.saveConfiguration(m_dir.filePath(QStringLiteral("uoculant.xml")));
        }
        MainWindow form(program());
        const StationConfig &config = form.viewList()->stationConfig();
        EXPECT_EQ(config.folderVideoFiles, c.expected) << c.why;
        // No case configures an image folder, so it must always fall back to images/ beside the
        // program.
        EXPECT_EQ(config.folderImageFiles, base + QStringLiteral("/images/")) << c.why;
        EXPECT_EQ(QFileInfo(c.expected).isDir(), c.created) << c.why;
    }
}

TEST_F(MainWindowTest, CatalogueMissingOrMalformedGivesAnEmptyOneWithoutAMessage)
{
    struct Case {
        const char *why;
        QByteArray content; // empty: no file
        bool models;
    };
    // The first case copies the catalogue from the source tree. An empty content means the file is
    // removed and not rewritten.
    const Case cases[] = {
        {"shipped catalogue", readFile(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml")),
            true},
        {"no catalogue", {}, false},
        {"malformed catalogue", "<cameralist><camera><manufacturer>Ax", false},
    };
    for (const Case &c : cases) {
        const QString path = m_dir.filePath(QStringLiteral("kq_cameraconfigdata.xml"));
        // The file is removed before each case, so a previous case's catalogue cannot remain for
        // the next one.
        QFile::remove(path);
        if (!c.content.isEmpty())
            writeFile(path, c.content);
        MainWindow form(program()); // a message box here would block the test
        // Even with no file or a malformed one, the list object exists and is merely empty.
        ASSERT_NE(form.cameraDataList(), nullptr) << c.why;
        EXPECT_EQ(form.cameraDataList()->itemCount() > 0, c.models) << c.why;
    }
}

TEST_F(MainWindowTest, HeaderSizeIsRestoredAtShowAndStoredAtClose)
{
    // These are the native user-scope settings the window reads and writes. The value is stored as
    // the string "Yes".
    QSettings stored(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenlow"), QStringLiteral("Video Security"));
    stored.setValue(QStringLiteral("frmMain/CameraHeaderSmall"), QStringLiteral("Yes"));
    stored.sync();
    {
        MainWindow form(program());
        // Construction alone must not apply the stored header size; only show() restores it.
        EXPECT_FALSE(form.state().smallHeader) << "restored at the show, not before";
        form.show();
        EXPECT_TRUE(form.state().smallHeader);
        form.state().smallHeader = false;
        EXPECT_TRUE(form.close());
    }
    stored.sync();
    // Close writes the header flag back as the upper-case string "FALSE" and also stores a
    // non-empty window placement.
    EXPECT_EQ(stored.value(QStringLiteral("frmMain/CameraHeaderSmall")).toString(), QStringLiteral("FALSE"));
    EXPECT_FALSE(stored.value(QStringLiteral("frmMain/Placement")).toByteArray().isEmpty());
}

TEST_F(MainWindowTest, SessionEndClosesAndWritesTheConfiguration)
{
    const QString configuration = m_dir.filePath(QStringLiteral("uoculant.xml"));
    {
        MainWindow form(program());
        form.show();
        // endSession hides the window and marks the session as ending. The configuration is
        // written only when the window is destroyed, at the end of this scope.
        form.endSession();
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(form.state().sessionEnding);
        EXPECT_FALSE(QFile::exists(configuration)) << "written when the window is destroyed";
    }
    EXPECT_TRUE(readFile(configuration).startsWith("<CameraConfigList>"));
}

TEST_F(MainWindowTest, EventCountComesFromTheStoredEvents)
{
    {
        // The store lives in its own scope, so it is destroyed and its file complete before the
        // window opens it and counts three events.
        EventStore store(2500, m_dir.filePath(QStringLiteral("events.xml")));
        for (int i = 0; i < 3; ++i) {
            CameraEvent event(CameraEventType::CameraSwitchedOn, m_dir.filePath(QStringLiteral("images/")),
                QStringLiteral("Door"), 1, 0, 0, {}, QImage());
            store.append(event);
        }
    }
    MainWindow form(program());
    ASSERT_NE(form.eventStore(), nullptr);
    EXPECT_EQ(form.newEventsLink->text(), QStringLiteral("New Events (3)"));
}

TEST_F(MainWindowTest, UploadFailuresAreLoggedUnderFtp)
{
    // A port nobody listens on.
    quint16 port = 0;
    {
        // Listening on port 0 gets a free port from the system. Closing the server at the end of
        // the scope leaves that port with no listener, so the upload connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    {
        StationConfig config;
        config.ftpEnabled = true;
        config.ftpHost = QStringLiteral("127.0.0.1");
        config.ftpPort = port;
        config.ftpPassword = QStringLiteral("s3cret-pass");
        config.saveConfiguration(m_dir.filePath(QStringLiteral("uoculant.xml")));
    }
    const QString still = m_dir.filePath(QStringLiteral("still.jpg"));
    writeFile(still, "\xFF\xD8\xFF");
    MainWindow form(program());
    ASSERT_NE(form.ftpUploader(), nullptr);
    form.ftpUploader()->queue(still);
    // Up to a minute is allowed for the failed upload to be reported. The loop ends as soon as one
    // log record appears.
    QDeadlineTimer deadline(60000);
    while (form.log().count() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(form.log().count(), 1);
    EXPECT_EQ(form.log().records()[0].title, QStringLiteral("Ftp"));
    EXPECT_TRUE(form.log().records()[0].description.startsWith(QStringLiteral("Ftp error, ")));
    // The configured password must never reach the log file, even inside the error text.
    EXPECT_FALSE(readFile(form.logFileName()).contains("s3cret-pass"));
}

TEST_F(MainWindowTest, ConfirmedOptionsReachTheFileAtOnce)
{
    MainWindow form(program());
    StationConfig copy;
    // assignFrom copies the live configuration, so only the fields changed below differ from what
    // the window holds.
    copy.assignFrom(form.viewList()->stationConfig());
    copy.emailSmtpPort = 2525;
    copy.folderImageFileLimit = 300;
    copy.folderVideoFiles.clear(); // emptied in the dialog: back to the default
    // Given without a trailing slash, this folder must be created and then written to the file
    // with the slash added.
    copy.folderImageFiles = m_dir.filePath(QStringLiteral("stills"));
    form.applyOptions(copy);

    const StationConfig &live = form.viewList()->stationConfig();
    EXPECT_EQ(live.emailSmtpPort, 2525);
    // The image file limit from the options becomes the event store's maximum event count.
    EXPECT_EQ(form.eventStore()->maxEvents(), 300);
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("stills"))).isDir());
    // Written now, not only when the station ends, and with the folders filled in.
    const QByteArray file = readFile(form.configurationFileName());
    EXPECT_TRUE(file.contains("<SmtpPort>2525</SmtpPort>")) << file.toStdString();
    EXPECT_TRUE(file.contains("<FolderImageLimit>300</FolderImageLimit>"));
    // The emptied video folder is written back as the default video/ beside the program, not as an
    // empty element.
    EXPECT_TRUE(file.contains("<FolderVideo>" + m_dir.filePath(QStringLiteral("video/")).toUtf8() + "</FolderVideo>"));
    EXPECT_TRUE(
        file.contains("<FolderImages>" + m_dir.filePath(QStringLiteral("stills/")).toUtf8() + "</FolderImages>"));
}

// The station's own folder on a file system with no room left: closing it,
// twice, must leave the configuration and the event store as they were, so
// the next start finds every camera and every event.
TEST_F(MainWindowTest, AFullDiskLeavesTheDataFilesWhole)
{
    // A 4 MB file system is mounted for this test. It is skipped, with the reason given, when
    // mounting is not possible.
    testsupport::SmallFileSystem disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString program = disk.filePath(QStringLiteral("uoculant"));
    const QString configuration = disk.filePath(QStringLiteral("uoculant.xml"));
    const QString events = disk.filePath(QStringLiteral("events.xml"));
    {
        StationConfig config;
        // Two cameras and three default events form the data that both closes must leave
        // untouched.
        for (int i = 0; i < 2; ++i)
            config.newCamera()->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
        config.saveConfiguration(configuration);
        EventStore store(2500, events);
        for (int i = 0; i < 3; ++i) {
            CameraEvent event;
            store.append(event);
        }
    }
    const QByteArray goodEvents = readFile(events);
    // The window is closed twice. The second close, on the files the first one left, must also
    // leave them whole.
    for (int close = 0; close < 2; ++close) {
        QByteArray goodConfiguration;
        {
            MainWindow form(program);
            form.show();
            // The baseline is read after show(), so whatever start-up itself wrote counts as the
            // good configuration.
            goodConfiguration = readFile(configuration);
            ASSERT_TRUE(disk.fill());
            // Changes that the closing station would have to write.
            CameraEvent event;
            form.eventStore()->append(event);
            form.viewList()->stationConfig().emailRecipients = QStringLiteral("changed@example.org");
            // stderr is captured around close because each failed write is reported there with the
            // path of its file.
            testing::internal::CaptureStderr();
            EXPECT_TRUE(form.close());
        }
        const QString told = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_TRUE(told.contains(configuration)) << told.toStdString();
        EXPECT_TRUE(told.contains(events)) << told.toStdString();
        EXPECT_EQ(readFile(configuration), goodConfiguration) << "close " << close;
        EXPECT_EQ(readFile(events), goodEvents) << "close " << close;
        // Releasing the filler frees space again, so the next round and the final start can run
        // normally.
        disk.release();
    }
    MainWindow form(program);
    form.show();
    EXPECT_EQ(form.viewList()->count(), 2);
    EXPECT_EQ(form.eventStore()->count(), 3);
    // No partially written ".tmp" file or ".unreadable" file may be left behind in the station's
    // folder.
    for (const QString &name : disk.entries())
        EXPECT_FALSE(name.contains(QStringLiteral(".unreadable")) || name.contains(QStringLiteral(".tmp")))
            << name.toStdString();
}
