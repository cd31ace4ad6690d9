#pragma once
// The About box: title, version and the release notes beside the program.

#include <QDialog>

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    TfrmAbout(const QString &programFile, QWidget *parent);

    static QString ReleaseNotesFile(const QString &programFile);

private:
    void OpenReleaseNotes();

    QString m_releaseNotes;
};
