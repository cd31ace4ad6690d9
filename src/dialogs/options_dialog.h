#pragma once
// The cameras of the options' working copy: add, configure, remove and move
// them, and reach the general options. Everything it and its sub-dialogs
// change is changed in the copy; the caller applies the copy on OK. The
// dialog writes nothing to disk.

#include <QDialog>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class CameraCatalog;
class CameraConfig;
class StationConfig;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *kLocationInUse =
        "Please choose another location for this camera, this location is already in use!";
    static constexpr const char *kTooManyCameras =
        "No more cameras can be added: at most 16 cameras can be configured.";

    // programFolder: where the default video and image folders lie (the
    // general options show them); empty: the running program's folder.
    OptionsDialog(
        CameraCatalog &catalog, StationConfig &config, QWidget *parent = nullptr, const QString &programFolder = {});

    // The camera list's columns, left to right.
    enum Column { IconColumn, IdColumn, NameColumn, LocationColumn, AddressColumn, SensitivityColumn };

    void refreshCameraList();
    void addNewCamera();
    void configureSelectedCamera();
    void removeSelectedCamera();
    void moveSelectedCamera(bool up);
    void openGeneralOptions();
    // Enables the camera menu's entries for the current selection.
    void updateCameraMenu();

    int selectedRow() const;
    void selectRow(int row);

    // Controls (objectName as the control names).
    QWidget *infoPanel = nullptr;
    QPushButton *addNewCameraLink = nullptr;
    QPushButton *generalOptionsLink = nullptr;
    QTreeWidget *cameraList = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QMenu *cameraMenu = nullptr;
    QAction *addNewAction = nullptr;
    QAction *configureAction = nullptr;
    QAction *deleteAction = nullptr;
    QMenu *moveMenu = nullptr;
    QAction *moveUpAction = nullptr;
    QAction *moveDownAction = nullptr;

private:
    // Disables OK while another camera has this camera's location.
    void checkLocation(const CameraConfig *camera);
    CameraConfig *selectedCamera() const;
    bool runCameraOptions(CameraConfig &camera);
    void showCameraMenu(const QPoint &position);

    CameraCatalog &m_catalog;
    StationConfig &m_config;
    QString m_programFolder;
};
