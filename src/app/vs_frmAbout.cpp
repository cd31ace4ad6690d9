/*
 * Builds the About dialog and opens the release notes file kept beside the program. The notes path
 * is derived once in the constructor from the program file. Clicking the link hands that path to
 * the desktop, and a message box reports when the file is missing or cannot be opened.
 */
#include "app/vs_frmAbout.h"

#include "app/vs_uArtwork.h"
#include "app/vs_uUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

TfrmAbout::TfrmAbout(const QString &programFile, QWidget *parent)
    : QDialog(parent), m_releaseNotes(ReleaseNotesFile(programFile))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));

    auto *icon = new QLabel(this);
    icon->setPixmap(vs::artwork::ApplicationIcon().pixmap(64, 64));
    auto *title = new QLabel(QStringLiteral("<b>uOculant - Network Video Monitoring</b>"), this);
    auto *version = new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto *notes = new QLabel(QStringLiteral("<a href=\"notes\">Release notes</a>"), this);
    notes->setObjectName(QStringLiteral("lblReleaseNotes"));
    // Any link in the label opens the notes; the href text is not checked.
    connect(notes, &QLabel::linkActivated, this, [this] { OpenReleaseNotes(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addWidget(notes, 0, Qt::AlignHCenter);
    layout->addWidget(buttons);
}

QString TfrmAbout::ReleaseNotesFile(const QString &programFile)
{
    return vs::ChangeFileExt(programFile, QStringLiteral("_ReleaseNotes.rtf"));
}

void TfrmAbout::OpenReleaseNotes()
{
    // Existence is checked first, so a missing file gives the message without asking the desktop.
    if (!QFileInfo::exists(m_releaseNotes) || !QDesktopServices::openUrl(QUrl::fromLocalFile(m_releaseNotes)))
        QMessageBox::information(this, windowTitle(), QStringLiteral("Release notes could not be found."));
}
