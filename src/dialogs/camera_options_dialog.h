#pragma once
// The settings of one camera of the options' working copy. Model,
// resolution and frame rate come from the model catalogue; confirming also
// copies the model's stream and command descriptions into the camera, which
// is how a camera learns where its stream is and how it is reconfigured.
// The camera is written only when the entries are stored: Cancel leaves it
// as it was.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class CameraCatalog;
class CameraConfig;

class CameraOptionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *kNoLocation = "Please enter a location for this camera.";
    static constexpr const char *kInvalidAddress = "Please enter a valid IP address for this camera.";

    CameraOptionsDialog(CameraCatalog &catalog, CameraConfig &camera, QWidget *parent = nullptr);

    // True when the entries may be stored; shows a balloon at each refused field.
    bool validateData();

    // Controls (objectName as the control names).
    QLabel *cameraIdLabel = nullptr;
    QLineEdit *locationEdit = nullptr;
    QLineEdit *addressEdit = nullptr;
    QComboBox *modelBox = nullptr;
    QComboBox *resolutionBox = nullptr;
    QComboBox *frameRateBox = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QSpinBox *sensitivityBox = nullptr;
    QCheckBox *locationOverlayCheck = nullptr;
    QCheckBox *dateTimeOverlayCheck = nullptr;
    QCheckBox *stretchCheck = nullptr;
    QCheckBox *proxyCheck = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

private:
    void fill();
    void selectModel(const QString &key);
    void onModelChosen(int index);
    void onOk();
    // False when no usable model or resolution is chosen: nothing stored.
    bool storeEntries();

    CameraCatalog &m_catalog;
    CameraConfig &m_camera;
    bool m_filling = false;
};
