#include "app/application.h"
#include "app/artwork.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/session_end.h"
#include "app/single_instance.h"
#include "app/tray_icon.h"
#include "common/paths.h"
#include "config/camera_catalog.h"

#include <QDir>
#include <QFileInfo>
#include <QSystemTrayIcon>

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &text) { std::fputs(text.toLocal8Bit().constData(), stream); }

// A folder named on the command line must be there and writable: a
// removable drive that is not mounted must not become an empty station.
QString refuseConfigFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return QStringLiteral("The folder %1 does not exist.\n").arg(folder);
    if (!paths::isWritableFolder(info.absoluteFilePath()))
        return QStringLiteral("The folder %1 is not writable.\n").arg(folder);
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    // The user's data folder is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("uOculant"));
    QCoreApplication::setApplicationVersion(QStringLiteral(UOCULANT_VERSION));

    // The command line is answered before anything needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp: print(stdout, commandLine.helpText); return 0;
    case CommandLine::Action::ShowVersion:
        print(stdout, QStringLiteral("uoculant %1\n").arg(QStringLiteral(UOCULANT_VERSION)));
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, commandLine.error + QLatin1Char('\n') + commandLine.helpText);
        return 2;
    case CommandLine::Action::Run: break;
    }
    if (!commandLine.configFolder.isEmpty()) {
        const QString refusal = refuseConfigFolder(commandLine.configFolder);
        if (!refusal.isEmpty()) {
            print(stderr, refusal);
            return 1;
        }
    }

    Application application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Oculant"));
    QGuiApplication::setDesktopFileName(QStringLiteral(UOCULANT_APP_ID));

    const QString catalogue = QString::fromLatin1(CameraCatalog::kFileName);
    const QString program = QCoreApplication::applicationFilePath();
    const paths::StationFiles files = paths::chooseStationFiles(program, commandLine.configFolder, catalogue);
    // One station per folder: a station on a folder of its own has its own
    // channel, unless that folder is where the usual station lives.
    QString socket;
    if (!commandLine.configFolder.isEmpty()) {
        const paths::StationFiles usual = paths::chooseStationFiles(program, {}, catalogue);
        if (QFileInfo(files.folder).canonicalFilePath() != QFileInfo(usual.folder).canonicalFilePath())
            socket = SingleInstance::socketPathForFolder(files.folder);
    }

    // A second start hands over to the running station and ends here,
    // before anything is opened or written.
    SingleInstance instance(socket);
    if (!instance.claim(QApplication::arguments()))
        return 0;
    // The user's data folder may not exist yet.
    QDir().mkpath(files.folder);
    // Files kept "in the current folder" (the window layouts) belong to the
    // station too when it does not live beside its program: an installed
    // program started from the menu would otherwise write into the home
    // folder, and two stations on named folders would share one file.
    if (files.folder != paths::besideProgram(program).folder)
        QDir::setCurrent(files.folder);

    SessionEndWatcher sessionEnd(application);
    int result = 0;
    {
        MainWindow mainWindow(files);
        application.onException = [&mainWindow](const QString &message) { mainWindow.logException(message); };
        instance.onActivate = [&mainWindow] { mainWindow.bringToFront(); };
        sessionEnd.onSessionEnd = [&mainWindow] { mainWindow.endSession(); };
        mainWindow.show();
        // Goes before the window it reaches.
        std::unique_ptr<TrayIcon> tray;
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            tray = std::make_unique<TrayIcon>(mainWindow);
            tray->show();
        }
        result = QApplication::exec();
        sessionEnd.onSessionEnd = nullptr;
        instance.onActivate = nullptr;
        application.onException = nullptr;
    }
    return result;
}
