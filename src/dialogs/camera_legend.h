#pragma once
// What the summary and information windows share: the icon of a camera's
// state (its text is cameraModeText) and the legend of the view's icons.

#include "config/camera_config.h"

#include <QIcon>
#include <QWidget>

// The icon the camera view shows for that state.
QIcon cameraStateIcon(CameraMode mode);

class CameraLegend : public QWidget {
    Q_OBJECT
public:
    // paging: also the previous and next set of cameras.
    CameraLegend(bool paging, QWidget *parent);
};
