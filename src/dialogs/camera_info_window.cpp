/*
 * Shows one camera's details in a tool window of selectable value labels under a bold header, with
 * the view's icon legend below them. The constructor only builds the widgets, and each
 * showCameraInfo call fills them again from the camera view's configuration, mode and recording
 * file, plus the rate and size text it is given. The view is held through a QPointer, so a call
 * made after the view is gone leaves every label as it was. The sizeText and fileSizeText helpers
 * are static and need no window.
 */
#include "dialogs/camera_info_window.h"

#include "dialogs/camera_legend.h"
#include "views/camera_view.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

CameraInfoWindow::CameraInfoWindow(CameraView *view)
    : RememberedWindow(QString::fromLatin1(kName), view, Qt::Tool | Qt::WindowStaysOnTopHint), m_view(view)
{
    setWindowTitle(QStringLiteral("Information"));

    headerLabel = new QLabel(this);
    headerLabel->setObjectName(QStringLiteral("lblHeader"));
    headerLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Each value label can be selected and takes keyboard focus, so its text can be reached with
    // the keyboard and copied.
    auto value = [this](const char *name) {
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::StrongFocus);
        return label;
    };
    stateLabel = value("lblCurrentState");
    recordingFileLabel = value("lblRecordingFile");
    codecLabel = value("lblCodec");
    videoRateLabel = value("lblVideoRate");
    videoSizeLabel = value("lblVideoSize");

    auto *form = new QFormLayout;
    // Each caption ends in a colon, and chopped(1) drops it from the accessible name, so "Codec:"
    // becomes "Codec".
    auto addRow = [&](const char *caption, QLabel *field) {
        auto *label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(field);
        // A value is announced with its caption.
        field->setAccessibleName(label->text().chopped(1));
        form->addRow(label, field);
    };
    addRow("Current State:", stateLabel);
    addRow("Recording File:", recordingFileLabel);
    addRow("Codec:", codecLabel);
    addRow("Video Rate:", videoRateLabel);
    addRow("Video Size:", videoSizeLabel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->addWidget(headerLabel);
    layout->addLayout(form);
    // false: this legend has no previous/next row.
    layout->addWidget(new CameraLegend(false, this));
    layout->addStretch(1);
    resize(360, 300);
}

// Powers of 1024 with two decimals. For example, 1023 gives "1023 bytes", 1536 gives 1536/1024 =
// "1.50 KB", and 3145728 gives "3.00 MB".
QString CameraInfoWindow::sizeText(int64_t bytes)
{
    constexpr double kKilo = 1024.0;
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QString::asprintf("%.2f KB", double(bytes) / kKilo);
    if (bytes < int64_t(1024) * 1024 * 1024)
        return QString::asprintf("%.2f MB", double(bytes) / (kKilo * kKilo));
    return QString::asprintf("%.2f GB", double(bytes) / (kKilo * kKilo * kKilo));
}

// An empty name, or a path that is not a regular file (missing, or a directory), reads "0 bytes"
// rather than an error.
QString CameraInfoWindow::fileSizeText(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile())
        return QStringLiteral("0 bytes");
    return sizeText(info.size());
}

void CameraInfoWindow::showCameraInfo(int frameRate, const QString &sizeText)
{
    // Returns without touching any label when the view has been destroyed, because the QPointer is
    // then null, or when the view has no configuration.
    if (!m_view || !m_view->configuration())
        return;
    const CameraConfig &camera = *m_view->configuration();
    headerLabel->setText(QStringLiteral("%1 %2").arg(camera.cameraId).arg(camera.cameraLocation));
    stateLabel->setText(cameraModeText(m_view->mode()));
    codecLabel->setText(camera.cameraCodec);
    // If reading the recording file throws, the recording label keeps its previous text while the
    // rate and size below are still updated.
    try {
        const QString file = m_view->recordingFileName();
        // A path such as "/rec/cam1.avi" shows as "cam1.avi", with its size on a second line, for
        // example "1.50 MB".
        recordingFileLabel->setText(file.isEmpty()
                ? QStringLiteral("Not Recording")
                : QFileInfo(file).fileName() + QLatin1Char('\n') + fileSizeText(file));
    } catch (const std::exception &) {
    }
    videoRateLabel->setText(QStringLiteral("%1 frames per second").arg(frameRate));
    videoSizeLabel->setText(sizeText);
}
