#pragma once
// Stands in as the desktop's default program for "file" addresses
// (QDesktopServices::setUrlHandler): keeps what it was asked to open.

#include <QList>
#include <QObject>
#include <QUrl>

class DefaultProgram : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};
