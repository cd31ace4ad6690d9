// The main window in this process, on a program path in a temporary folder.

#include "app/vs_frmMain.h"
#include "app/vs_uApplication.h"
#include "app/vs_uTitleBarControls.h"
#include "config/vs_uCameraConfig.h"
#include "config/vs_uCameraConfigData.h"
#include "events/vs_uCameraEvent.h"
#include "events/vs_uFtpThread.h"
#include "smallfilesystem.h"
#include "testsupport.h"
#include "views/vs_uCameraFormList.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QMouseEvent>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The settings store must land in a folder of the test's own, so it is
// pointed there before the application reads its paths.
QTemporaryDir &ConfigHome()
{
    // A function-local static is created once per process and is removed only at exit, so the
    // settings folder stays valid for every test.
    static QTemporaryDir dir;
    return dir;
}

TApplication &App()
{
    // These are static because the application object keeps argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "test_frmmain";
    static char *argv[] = {name, nullptr};
    // The lambda runs only on the first call. The variables are set before the application exists
    // so that it reads its settings paths from the test folder and needs no display. The object is
    // never deleted.
    static TApplication *app = [] {
        qputenv("XDG_CONFIG_HOME", ConfigHome().path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new TApplication(argc, argv);
    }();
    return *app;
}

class MainWindow : public ::testing::Test {
protected:
    // Stored settings are cleared before each test so that a header size or placement written by
    // an earlier test's close is not restored here.
    void SetUp() override
    {
        App();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenlow"),
                  QStringLiteral("Video Security"))
            .clear();
    }
    // The program file is never created; the window takes its folder for the configuration, log,
    // event store and catalogue, all of which the tests read from dir.
    QString Program() const { return dir.filePath(QStringLiteral("uoculant")); }

    QTemporaryDir dir;
};

class Thrower : public QObject {
public:
    // Throwing from event() makes the exception leave the event delivery inside the loop, which is
    // the path the exception test exercises.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("frame size out of range");
        return QObject::event(event);
    }
};

} // namespace

TEST_F(MainWindow, TitleBarControlsCarryTheirCaptionsAndHints)
{
    TfrmMain form(Program());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("uOculant"));
    // The top panel's 65 pixels are also where the scroll box must begin, as checked further down.
    EXPECT_EQ(form.pnlTop->height(), 65);
    EXPECT_EQ(form.lblTitle->text(), QStringLiteral("uOculant - Network Video Monitoring"));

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
    // The window is shown first because isVisible is false for every child of a window that is not
    // shown.
    form.show();
    for (const Image &image : images) {
        auto *button = form.findChild<TImageButton *>(QString::fromLatin1(image.name));
        ASSERT_NE(button, nullptr) << image.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(image.hint)) << image.name;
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
        {"lblFreeSpace", "- - - -", "Free disk space"},
        {"lblCPU", "CPU", "CPU Usage"},
    };
    for (const Text &text : texts) {
        auto *label = form.findChild<QLabel *>(QString::fromLatin1(text.name));
        ASSERT_NE(label, nullptr) << text.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(text.caption)) << text.name;
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(text.hint)) << text.name;
    }
    // These are asserted first because the lines below dereference the same members directly.
    for (const char *name : {"btnOptions", "btnAbout", "btnWindow"})
        ASSERT_NE(form.findChild<QToolButton *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(form.btnOptions->text(), QStringLiteral("Options"));
    EXPECT_EQ(form.btnAbout->text(), QStringLiteral("About"));
    EXPECT_EQ(form.btnWindow->text(), QStringLiteral("Window"));
    EXPECT_EQ(form.btnWindow->menu(), form.pmnuWindow);
    EXPECT_EQ(form.prbCPU->toolTip(), QStringLiteral("CPU Usage"));
    EXPECT_FALSE(form.tbPlayBack2->isVisible());
    EXPECT_TRUE(form.imgTitleStrip->isVisible());

    auto *scroll = form.findChild<QScrollArea *>(QStringLiteral("scbMain"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(scroll->palette().color(scroll->backgroundRole()), QColor(Qt::white));
    EXPECT_EQ(scroll->geometry().top(), 65);
    // QRect::bottom() is top + height - 1, so this holds only when the scroll box reaches the
    // window's last pixel row.
    EXPECT_EQ(scroll->geometry().bottom(), form.height() - 1);
    form.close();
}

// The global buttons show their hint in a balloon at once when the mouse
// moves over them, for two seconds, and leaving closes it; the others keep
// Qt's delayed tooltip.
TEST_F(MainWindow, GlobalButtonsShowTheirHintInABalloon)
{
    TfrmMain form(Program());
    form.show();
    // sendEvent delivers at once, so the balloon's state can be checked on the very next line; the
    // global position is mapped from the same local point.
    const auto move = [](QWidget *w) {
        QMouseEvent event(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    };
    const auto leave = [](QWidget *w) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(w, &event);
    };
    // Without cameras the global switches are disabled: only the replay
    // button takes the mouse.
    ASSERT_TRUE(form.btnModeReplay->isEnabled());
    move(form.btnModeReplay);
    EXPECT_TRUE(TBalloonHint::Showing());
    EXPECT_EQ(TBalloonHint::Text(), QStringLiteral("Freeze frame and quick track back"));
    leave(form.btnModeReplay);
    EXPECT_FALSE(TBalloonHint::Showing()) << "leaving closes the balloon";

    move(form.btnModeReplay);
    ASSERT_TRUE(TBalloonHint::Showing());
    // Pumping events for 300 ms lets any timer fire, and a balloon that shows for two seconds must
    // still be up afterwards.
    QDeadlineTimer settle(300); // well inside the balloon's time
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(TBalloonHint::Showing()) << "a new balloon closed early";
    // The wait gives the balloon's own timeout up to ten seconds to close it.
    QDeadlineTimer deadline(10000);
    while (TBalloonHint::Showing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(TBalloonHint::Showing()) << "the balloon stays";
    // The leave resets the hover state before the remaining buttons are tried.
    leave(form.btnModeReplay);

    move(form.btnPlayback);
    EXPECT_FALSE(TBalloonHint::Showing()) << "a plain button got a balloon";
    move(form.btnOnOff);
    EXPECT_FALSE(TBalloonHint::Showing()) << "a disabled button got a balloon";
}

TEST_F(MainWindow, WindowMenuAndTimers)
{
    TfrmMain form(Program());
    QStringList top;
    for (QAction *action : form.pmnuWindow->actions())
        top << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The comparison is exact, including the trailing space in "Tile ".
    EXPECT_EQ(top, (QStringList{"Layouts", "-", "Tile ", "-", "Page"}));
    EXPECT_FALSE(form.mnuPage->menuAction()->isVisible());

    struct Item {
        const char *name;
        const char *caption;
        QMenu *menu;
    };
    const Item items[] = {
        {"mnuWindowLayoutsSave", "Save current layout...", form.mnuWindowLayouts},
        {"mnuManageLayouts", "Manage Layouts...", form.mnuWindowLayouts},
        {"mnuTileDefault", "Default", form.mnuTile},
        {"mnuTile2x2", "2x2", form.mnuTile},
        {"mnuTile3x4", "4x3", form.mnuTile},
        {"mnuTile4x4", "4x4", form.mnuTile},
        {"mnuNext", "Next", form.mnuPage},
        {"mnuPrevious", "Previous", form.mnuPage},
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
    // The start-up timer is the only one that does not run after construction; it is started by
    // the show.
    const Timer timers[] = {{form.tmrCPULoad, 1000, true},
                            {form.tmrFreeSpace, 30000, true},
                            {form.tmrStartup, 2000, false},
                            {form.tmrSaveEvents, 240000, true}};
    for (const Timer &t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval) << t.timer->objectName().toStdString();
        EXPECT_EQ(t.timer->isActive(), t.running) << t.timer->objectName().toStdString();
    }
    form.show();
    EXPECT_TRUE(form.tmrStartup->isActive()) << "the start-up timer runs from the show";
    form.close();
}

TEST_F(MainWindow, ExceptionsReachingTheEventLoopAreLoggedNotShown)
{
    auto form = std::make_unique<TfrmMain>(Program());
    // The hook captures the window by reference, so it is cleared after the event is handled and
    // no later exception can reach a destroyed window.
    App().OnException = [&](const QString &message) { form->LogException(message); };
    Thrower thrower;
    // The posted event is delivered by processEvents, and it throws during that delivery.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    App().OnException = nullptr;

    ASSERT_EQ(form->Log().Count(), 1);
    EXPECT_EQ(form->Log().Records()[0].Title, QStringLiteral("Exception"));
    EXPECT_EQ(form->Log().Records()[0].Description, QStringLiteral("frame size out of range"));
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(widget) && widget->isVisible()) << "an exception was shown";
    const QByteArray log = readFile(dir.filePath(QStringLiteral("uoculant.log")));
    // The file line has the log's "]Title>Description" form and CR LF ending.
    EXPECT_TRUE(log.endsWith("]Exception>frame size out of range\r\n")) << log.toStdString();
}

TEST_F(MainWindow, FoldersGetTheirDelimiterAndOneLevelIsCreated)
{
    struct Case {
        const char *why;
        QString video;      // as configured; empty: not configured
        QString expected;   // after start-up
        bool created;
    };
    const QString base = dir.path();
    // The three cases are an unset folder, which gets the default beside the program; a folder
    // without a trailing "/"; and a folder two levels deep, which stays uncreated because only its
    // last level would be made.
    const Case cases[] = {
        {"default beside the program", {}, base + QStringLiteral("/video/"), true},
        {"delimiter added", base + QStringLiteral("/rec"), base + QStringLiteral("/rec/"), true},
        {"only one level is created", base + QStringLiteral("/a/b/"), base + QStringLiteral("/a/b/"), false},
    };
    for (const Case &c : cases) {
        {
            TCameraConfigList config;
            config.FolderVideoFiles = c.video;
            // The configuration is written before the window is built, because the window reads it
            // during construction.
            config.SaveConfiguration(dir.filePath(QStringLiteral("uoculant.xml")));
        }
        TfrmMain form(Program());
        const TCameraConfigList &config = form.CameraFormList()->CameraConfigList();
        EXPECT_EQ(config.FolderVideoFiles, c.expected) << c.why;
        // The image folder is not configured in any case, so it always gets its default beside the
        // program.
        EXPECT_EQ(config.FolderImageFiles, base + QStringLiteral("/images/")) << c.why;
        EXPECT_EQ(QFileInfo(c.expected).isDir(), c.created) << c.why;
    }
}

TEST_F(MainWindow, CatalogueMissingOrMalformedGivesAnEmptyOneWithoutAMessage)
{
    struct Case {
        const char *why;
        QByteArray content; // empty: no file
        bool models;
    };
    const Case cases[] = {
        {"shipped catalogue", readFile(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml")), true},
        {"no catalogue", {}, false},
        {"malformed catalogue", "<cameralist><camera><manufacturer>Ax", false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("kq_cameraconfigdata.xml"));
        // The file is removed first so a catalogue written by the previous case cannot carry over.
        QFile::remove(path);
        if (!c.content.isEmpty())
            writeFile(path, c.content);
        TfrmMain form(Program()); // a message box here would block the test
        ASSERT_NE(form.CameraDataList(), nullptr) << c.why;
        // Only the shipped catalogue yields models; the missing and malformed ones still give a
        // list object.
        EXPECT_EQ(form.CameraDataList()->ItemCount() > 0, c.models) << c.why;
    }
}

TEST_F(MainWindow, HeaderSizeIsRestoredAtShowAndStoredAtClose)
{
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenlow"),
                     QStringLiteral("Video Security"));
    // "Yes" is stored on purpose; after close the value comes back as "FALSE", the window's own
    // boolean text.
    stored.setValue(QStringLiteral("frmMain/CameraHeaderSmall"), QStringLiteral("Yes"));
    stored.sync();
    {
        TfrmMain form(Program());
        // The constructor must not apply the stored value; only the show does.
        EXPECT_FALSE(form.State().SmallHeader) << "restored at the show, not before";
        form.show();
        EXPECT_TRUE(form.State().SmallHeader);
        form.State().SmallHeader = false;
        EXPECT_TRUE(form.close());
    }
    // The sync re-reads the store after the window wrote it during close.
    stored.sync();
    EXPECT_EQ(stored.value(QStringLiteral("frmMain/CameraHeaderSmall")).toString(), QStringLiteral("FALSE"));
    EXPECT_FALSE(stored.value(QStringLiteral("frmMain/Placement")).toByteArray().isEmpty());
}

TEST_F(MainWindow, SessionEndClosesAndWritesTheConfiguration)
{
    const QString configuration = dir.filePath(QStringLiteral("uoculant.xml"));
    {
        TfrmMain form(Program());
        form.show();
        // Ending the session hides the window and marks it, but the configuration file appears
        // only when the window object is destroyed at the closing brace.
        form.EndSession();
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(form.State().SessionEnding);
        EXPECT_FALSE(QFile::exists(configuration)) << "written when the window is destroyed";
    }
    EXPECT_TRUE(readFile(configuration).startsWith("<CameraConfigList>"));
}

TEST_F(MainWindow, EventCountComesFromTheStoredEvents)
{
    {
        // The store is closed at the end of this block so its three events are in events.xml
        // before the window opens it.
        TCameraEventList store(2500, dir.filePath(QStringLiteral("events.xml")));
        for (int i = 0; i < 3; ++i) {
            TCameraEvent event(TCameraEventType::CameraSwitchedOn, dir.filePath(QStringLiteral("images/")),
                               QStringLiteral("Door"), 1, 0, 0, {}, QImage());
            store.Append(event);
        }
    }
    TfrmMain form(Program());
    ASSERT_NE(form.CameraEventList(), nullptr);
    EXPECT_EQ(form.lblNewEvents->text(), QStringLiteral("New Events (3)"));
}

TEST_F(MainWindow, UploadFailuresAreLoggedUnderFtp)
{
    // A port nobody listens on.
    quint16 port = 0;
    {
        // The server is closed when this block ends, so its freshly chosen port has no listener
        // and the upload's connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    {
        TCameraConfigList config;
        config.FtpEnabled = true;
        config.FtpHost = QStringLiteral("127.0.0.1");
        config.FtpPort = port;
        config.FtpPassword = QStringLiteral("s3cret-pass");
        config.SaveConfiguration(dir.filePath(QStringLiteral("uoculant.xml")));
    }
    const QString still = dir.filePath(QStringLiteral("still.jpg"));
    writeFile(still, "\xFF\xD8\xFF");
    TfrmMain form(Program());
    ASSERT_NE(form.FtpThread(), nullptr);
    form.FtpThread()->Queue(still);
    // The upload runs on its own thread and its failure reaches the log only through the event
    // loop, so events are pumped for up to a minute.
    QDeadlineTimer deadline(60000);
    while (form.Log().Count() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(form.Log().Count(), 1);
    EXPECT_EQ(form.Log().Records()[0].Title, QStringLiteral("Ftp"));
    EXPECT_TRUE(form.Log().Records()[0].Description.startsWith(QStringLiteral("Ftp error, ")));
    // The configured password must not be copied into the log file along with the error.
    EXPECT_FALSE(readFile(form.LogFileName()).contains("s3cret-pass"));
}

TEST_F(MainWindow, ConfirmedOptionsReachTheFileAtOnce)
{
    TfrmMain form(Program());
    TCameraConfigList copy;
    // The options are changed on a copy, the way a dialog would hand them back, and then applied.
    copy.AssignFrom(form.CameraFormList()->CameraConfigList());
    copy.EmailSmtpPort = 2525;
    copy.FolderImageFileLimit = 300;
    copy.FolderVideoFiles.clear(); // emptied in the dialog: back to the default
    copy.FolderImageFiles = dir.filePath(QStringLiteral("stills"));
    form.ApplyOptions(copy);

    const TCameraConfigList &live = form.CameraFormList()->CameraConfigList();
    EXPECT_EQ(live.EmailSmtpPort, 2525);
    // The event store's maximum follows the image file limit.
    EXPECT_EQ(form.CameraEventList()->MaxEvents(), 300);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("stills"))).isDir());
    // Written now, not only when the station ends, and with the folders filled in.
    const QByteArray file = readFile(form.ConfigurationFileName());
    EXPECT_TRUE(file.contains("<SmtpPort>2525</SmtpPort>")) << file.toStdString();
    EXPECT_TRUE(file.contains("<FolderImageLimit>300</FolderImageLimit>"));
    // The emptied video folder is stored as the default beside the program, with its trailing "/"
    // added.
    EXPECT_TRUE(file.contains("<FolderVideo>" + dir.filePath(QStringLiteral("video/")).toUtf8() + "</FolderVideo>"));
    EXPECT_TRUE(file.contains("<FolderImages>" + dir.filePath(QStringLiteral("stills/")).toUtf8() + "</FolderImages>"));
}

// The station's own folder on a file system with no room left: closing it,
// twice, must leave the configuration and the event store as they were, so
// the next start finds every camera and every event.
TEST_F(MainWindow, AFullDiskLeavesTheDataFilesWhole)
{
    // The test runs on a small mounted file system and skips when that cannot be mounted.
    testsupport::SmallFileSystem disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString program = disk.filePath(QStringLiteral("uoculant"));
    const QString configuration = disk.filePath(QStringLiteral("uoculant.xml"));
    const QString events = disk.filePath(QStringLiteral("events.xml"));
    {
        TCameraConfigList config;
        for (int i = 0; i < 2; ++i)
            config.NewCamera()->CameraLocation = QStringLiteral("Cam%1").arg(i + 1);
        config.SaveConfiguration(configuration);
        TCameraEventList store(2500, events);
        for (int i = 0; i < 3; ++i) {
            TCameraEvent event;
            store.Append(event);
        }
    }
    // The snapshot of the events is taken once; both closes must leave the file exactly like this.
    const QByteArray goodEvents = readFile(events);
    for (int close = 0; close < 2; ++close) {
        QByteArray goodConfiguration;
        {
            TfrmMain form(program);
            form.show();
            // The configuration is read after start-up because the start may rewrite it; each
            // close is compared against that version.
            goodConfiguration = readFile(configuration);
            ASSERT_TRUE(disk.fill());
            // Changes that the closing station would have to write.
            TCameraEvent event;
            form.CameraEventList()->Append(event);
            form.CameraFormList()->CameraConfigList().EmailRecipients = QStringLiteral("changed@example.org");
            // Both failed writes must be reported on stderr with their file names, which is
            // checked after the close.
            testing::internal::CaptureStderr();
            EXPECT_TRUE(form.close());
        }
        const QString told = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_TRUE(told.contains(configuration)) << told.toStdString();
        EXPECT_TRUE(told.contains(events)) << told.toStdString();
        EXPECT_EQ(readFile(configuration), goodConfiguration) << "close " << close;
        EXPECT_EQ(readFile(events), goodEvents) << "close " << close;
        // The space is given back so the next round, and the final start, begin with a file system
        // that has room.
        disk.release();
    }
    TfrmMain form(program);
    form.show();
    // The next start must still find both cameras and all three events, and no temporary or
    // unreadable side files may be left behind.
    EXPECT_EQ(form.CameraFormList()->Count(), 2);
    EXPECT_EQ(form.CameraEventList()->Count(), 3);
    for (const QString &name : disk.entries())
        EXPECT_FALSE(name.contains(QStringLiteral(".unreadable")) || name.contains(QStringLiteral(".tmp")))
            << name.toStdString();
}
