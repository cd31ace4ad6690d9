#pragma once
// One camera's details in a stay-on-top tool window: its state, the file it
// records into with the file's size, its codec and its frame rate. Owned by
// the camera's view, which refreshes it every second and frees it with itself.

#include "dialogs/remembered_window.h"

#include <QPointer>
#include <cstdint>

class QLabel;
class CameraView;

class CameraInfoWindow : public RememberedWindow {
    Q_OBJECT
public:
    static constexpr const char *kName = "frmCameraInfo";

    explicit CameraInfoWindow(CameraView *view);

    // frameRate: the view's last measured rate; sizeText: shown as the video size.
    void showCameraInfo(int frameRate, const QString &sizeText);

    // "0 bytes" for a file that does not exist or cannot be looked up, else
    // "%d bytes" below 1024, then "%.2f KB", "%.2f MB" and "%.2f GB".
    static QString fileSizeText(const QString &fileName);
    static QString sizeText(int64_t bytes);

    QLabel *headerLabel = nullptr;
    QLabel *stateLabel = nullptr;
    QLabel *recordingFileLabel = nullptr;
    QLabel *codecLabel = nullptr;
    QLabel *videoRateLabel = nullptr;
    QLabel *videoSizeLabel = nullptr;

private:
    QPointer<CameraView> m_view;
};
