#include "app/application.h"
#include "app/artwork.h"
#include "app/main_window.h"
#include "app/session_end.h"
#include "app/single_instance.h"

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oculant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Oculant"));
    QApplication::setApplicationVersion(QStringLiteral(UOCULANT_VERSION));

    // A second start hands over to the running station and ends here,
    // before anything is opened or written.
    SingleInstance instance;
    if (!instance.claim(QApplication::arguments()))
        return 0;

    SessionEndWatcher sessionEnd(application);
    int result = 0;
    {
        MainWindow mainWindow;
        application.onException = [&mainWindow](const QString &message) { mainWindow.logException(message); };
        instance.onActivate = [&mainWindow] { mainWindow.bringToFront(); };
        sessionEnd.onSessionEnd = [&mainWindow] { mainWindow.endSession(); };
        mainWindow.show();
        result = QApplication::exec();
        sessionEnd.onSessionEnd = nullptr;
        instance.onActivate = nullptr;
        application.onException = nullptr;
    }
    return result;
}
