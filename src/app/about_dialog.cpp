#include "app/about_dialog.h"

#include "app/artwork.h"
#include "common/paths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

AboutDialog::AboutDialog(const QString &programFile, QWidget *parent)
    : QDialog(parent), m_releaseNotes(releaseNotesFile(programFile))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));

    auto *icon = new QLabel(this);
    icon->setPixmap(artwork::applicationIcon().pixmap(64, 64));
    auto *title = new QLabel(QStringLiteral("<b>uOculant - Network Video Monitoring</b>"), this);
    auto *version = new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto *notes = new QLabel(QStringLiteral("<a href=\"notes\">Release notes</a>"), this);
    notes->setObjectName(QStringLiteral("lblReleaseNotes"));
    connect(notes, &QLabel::linkActivated, this, [this] { openReleaseNotes(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addWidget(notes, 0, Qt::AlignHCenter);
    layout->addWidget(buttons);
}

QString AboutDialog::releaseNotesFile(const QString &programFile)
{
    return paths::changeExtension(programFile, QStringLiteral("_ReleaseNotes.rtf"));
}

void AboutDialog::openReleaseNotes()
{
    if (!QFileInfo::exists(m_releaseNotes) || !QDesktopServices::openUrl(QUrl::fromLocalFile(m_releaseNotes)))
        QMessageBox::information(this, windowTitle(), QStringLiteral("Release notes could not be found."));
}
