#pragma once
// The About box: title, version and a link to the release notes shipped
// beside the program (the program's name with "_ReleaseNotes.html": HTML,
// which every Linux desktop opens in its browser).

#include <QDialog>

class QLabel;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *kNotFoundText = "Release notes could not be found.";

    AboutDialog(const QString &programFile, QWidget *parent);

    static QString releaseNotesFile(const QString &programFile);

    QLabel *versionLabel = nullptr;
    QLabel *releaseNotesLink = nullptr;

private:
    void openReleaseNotes();

    QString m_releaseNotes;
};
