#include "app/vs_frmMain.h"
#include "app/vs_uApplication.h"
#include "app/vs_uArtwork.h"
#include "app/vs_uSessionEnd.h"
#include "app/vs_uSingleInstance.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oculant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Oculant"));
    QApplication::setApplicationVersion(QStringLiteral(UOCULANT_VERSION));

    // A second start hands over to the running station and ends here,
    // before anything is opened or written.
    TSingleInstance instance;
    if (!instance.Claim(QApplication::arguments()))
        return 0;

    TSessionEnd sessionEnd(application);
    int result = 0;
    {
        TfrmMain frmMain;
        application.OnException = [&frmMain](const QString &message) { frmMain.LogException(message); };
        instance.OnActivate = [&frmMain] { frmMain.BringToFront(); };
        sessionEnd.OnSessionEnd = [&frmMain] { frmMain.EndSession(); };
        frmMain.show();
        result = QApplication::exec();
        sessionEnd.OnSessionEnd = nullptr;
        instance.OnActivate = nullptr;
        application.OnException = nullptr;
    }
    return result;
}
