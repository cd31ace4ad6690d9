/*
 * Builds an About box with the application icon, a title, the selectable version and a
 * release-notes link the keyboard can reach, plus an OK button that accepts the dialog. The
 * release-notes path is worked out once, from the program file, and kept in m_releaseNotes.
 * Activating the link calls openReleaseNotes, which checks the file and hands it to the desktop.
 * Any failure is reported in an information box.
 */
#include "app/about_dialog.h"

#include "app/artwork.h"
#include "common/paths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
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
    title->setObjectName(QStringLiteral("lblTitle"));
    versionLabel = new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), this);
    versionLabel->setObjectName(QStringLiteral("lblVersion"));
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A link the keyboard reaches and opens with Enter.
    releaseNotesLink = new QLabel(QStringLiteral("<a href=\"notes\">Release notes</a>"), this);
    releaseNotesLink->setObjectName(QStringLiteral("lblReleaseNotes"));
    releaseNotesLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    releaseNotesLink->setFocusPolicy(Qt::StrongFocus);
    releaseNotesLink->setAccessibleName(QStringLiteral("Release notes"));
    // The tooltip shows the full path the link will open.
    releaseNotesLink->setToolTip(m_releaseNotes);
    // The href is ignored: any activated link opens the same file.
    connect(releaseNotesLink, &QLabel::linkActivated, this, [this] { openReleaseNotes(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(versionLabel, 0, Qt::AlignHCenter);
    layout->addWidget(releaseNotesLink, 0, Qt::AlignHCenter);
    layout->addWidget(buttons);
}

QString AboutDialog::releaseNotesFile(const QString &programFile)
{
    return paths::changeExtension(programFile, QStringLiteral("_ReleaseNotes.html"));
}

void AboutDialog::openReleaseNotes()
{
    // Looked up at the click: the file may have come or gone meanwhile.
    QString problem;
    // If problem is still empty after these checks, the notes were opened. A missing file and a
    // failed hand-off each fill it with their own text.
    if (!QFileInfo(m_releaseNotes).isFile())
        problem = QString::fromLatin1(kNotFoundText);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_releaseNotes)))
        problem = QStringLiteral("The release notes %1 could not be opened: no program on this computer is set up "
                                 "to open web pages.")
                      .arg(m_releaseNotes);
    if (problem.isEmpty())
        return;
    // The box is local and titled like the dialog, and exec blocks until the operator presses OK.
    QMessageBox box(QMessageBox::Information, windowTitle(), problem, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ReleaseNotesMessage"));
    box.exec();
}
