/*
 * Maps a camera's mode to the icon the camera view uses for it, and builds a grid legend of the
 * view's icons. Each legend row shows an idle icon, an active icon and a caption, and an optional
 * row covers the previous/next set of cameras.
 */
#include "dialogs/camera_legend.h"

#include "app/artwork.h"
#include "views/camera_view.h"

#include <QGridLayout>
#include <QLabel>

// Live and the two recording modes take the active (+1) variant of their icon, which is the same
// pairing the legend uses. Off, and any value not listed, falls back to the idle on/off icon.
QIcon cameraStateIcon(CameraMode mode)
{
    switch (mode) {
    case CameraMode::Live: return CameraView::imageListIcon(CameraView::kOnOffIcon + 1);
    case CameraMode::MotionRecording: return CameraView::imageListIcon(CameraView::kMotionIcon + 1);
    case CameraMode::ContinuousRecording: return CameraView::imageListIcon(CameraView::kRecordIcon + 1);
    case CameraMode::Off: break;
    }
    return CameraView::imageListIcon(CameraView::kOnOffIcon);
}

CameraLegend::CameraLegend(bool paging, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlLegend"));
    struct Entry {
        QIcon idle;
        QIcon active;
        const char *text;
    };
    // The quick-track-back row has no idle icon. Its default QIcon is null, so that cell stays an
    // empty label.
    std::vector<Entry> entries{
        {CameraView::imageListIcon(CameraView::kOnOffIcon), CameraView::imageListIcon(CameraView::kOnOffIcon + 1),
            "Camera Off/On"},
        {CameraView::imageListIcon(CameraView::kRecordIcon), CameraView::imageListIcon(CameraView::kRecordIcon + 1),
            "Record Off/On"},
        {CameraView::imageListIcon(CameraView::kMotionIcon), CameraView::imageListIcon(CameraView::kMotionIcon + 1),
            "Motion Record Off/On"},
        {{}, CameraView::imageListIcon(CameraView::kReplayIcon + 1), "Quick track back"},
    };
    if (paging)
        entries.push_back({artwork::buttonIcon(QStringLiteral("previous"), artwork::ButtonLook::Active, 16),
            artwork::buttonIcon(QStringLiteral("next"), artwork::ButtonLook::Active, 16),
            "Previous/Next Set of Cameras"});
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    // Only the caption column stretches, so the two icon columns keep the width of their 16-pixel
    // pictures.
    grid->setColumnStretch(2, 1);
    int row = 0;
    for (const Entry &entry : entries) {
        int column = 0;
        for (const QIcon &icon : {entry.idle, entry.active}) {
            auto *picture = new QLabel(this);
            // A label is added even without a picture, so that every caption stays in column 2.
            if (!icon.isNull())
                picture->setPixmap(icon.pixmap(16, 16));
            grid->addWidget(picture, row, column++);
        }
        auto *text = new QLabel(QString::fromLatin1(entry.text), this);
        grid->addWidget(text, row++, 2);
    }
}
