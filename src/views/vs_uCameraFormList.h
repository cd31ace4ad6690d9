#pragma once
// The camera view list. For now it owns the configuration list only: the
// views and their operations join it with the camera views.

#include "config/vs_uCameraConfig.h"

#include <QString>
#include <functional>
#include <memory>

class QScrollArea;

class TCameraFormList {
public:
    // Creates the configuration list and loads the file; failures are ignored.
    // onLog receives the configuration's log text (e.g. where an unreadable
    // file was kept).
    TCameraFormList(QScrollArea *scrollBox, const QString &fileName,
                    std::function<void(const QString &title, const QString &description)> onLog = {});
    // Writes the configuration file; a failure is ignored.
    ~TCameraFormList();
    TCameraFormList(const TCameraFormList &) = delete;
    TCameraFormList &operator=(const TCameraFormList &) = delete;

    // A given name is remembered; empty keeps the current one.
    void LoadConfiguration(const QString &fileName = {});
    void SaveConfiguration(const QString &fileName = {}); // throws EXmlWriteError

    TCameraConfigList &CameraConfigList() { return *m_cameraConfigList; }
    QString FileName() const { return m_fileName; }

    void BuildViews() {}
    void DetachAll() {}
    int Count() const { return 0; }
    bool AllSwitchedOff() const { return true; }

private:
    [[maybe_unused]] QScrollArea *m_scrollBox; // parent of the views to come
    QString m_fileName;
    std::function<void(const QString &, const QString &)> m_onLog;
    std::unique_ptr<TCameraConfigList> m_cameraConfigList;
};
