#pragma once
// The About box: title, version and the release notes beside the program.

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString &programFile, QWidget *parent);

    static QString releaseNotesFile(const QString &programFile);

private:
    void openReleaseNotes();

    QString m_releaseNotes;
};
