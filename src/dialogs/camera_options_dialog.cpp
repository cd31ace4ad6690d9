/*
 * Edits one CameraConfig in a fixed-size dialog whose form lists the camera's fields. The model
 * box lists the catalogue's models, and choosing a model rebuilds the resolution and frame-rate
 * lists from that model. fill loads the camera into the controls once, at the end of construction.
 * OK validates the entries and then stores them into the camera, and only a successful store
 * accepts the dialog. The m_filling flag marks changes made by the code itself, so that
 * onModelChosen reacts only to the operator's choices.
 */
#include "dialogs/camera_options_dialog.h"

#include "config/camera_catalog.h"
#include "config/camera_config.h"
#include "dialogs/options_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The catalogue and the camera are held by reference, so both must outlive the dialog.
CameraOptionsDialog::CameraOptionsDialog(CameraCatalog &catalog, CameraConfig &camera, QWidget *parent)
    : QDialog(parent), m_catalog(catalog), m_camera(camera)
{
    setObjectName(QStringLiteral("frmOptionsCamera"));
    setWindowTitle(QStringLiteral("Camera Options"));
    setFont(QFont(QStringLiteral("Lucida Sans Unicode"), 8));
    optionsWidgets::makeFixedWhiteDialog(this, 402, 427);

    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("grpCamera"));
    auto *form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    // The camera number is shown in bold and cannot be edited; it is left out of the tab chain
    // below.
    cameraIdLabel = new QLabel(group);
    named(cameraIdLabel, "lblCameraID");
    QFont bold = cameraIdLabel->font();
    bold.setBold(true);
    cameraIdLabel->setFont(bold);
    locationEdit = new QLineEdit(group);
    addressEdit = new QLineEdit(group);
    modelBox = new QComboBox(group);
    resolutionBox = new QComboBox(group);
    frameRateBox = new QComboBox(group);
    usernameEdit = new QLineEdit(group);
    passwordEdit = new QLineEdit(group);
    passwordEdit->setEchoMode(QLineEdit::Password);
    sensitivityBox = new QSpinBox(group);
    sensitivityBox->setRange(0, 9);
    // The number changes by its arrows only, as the up/down control does.
    sensitivityBox->findChild<QLineEdit *>()->setReadOnly(true);
    sensitivityBox->setMaximumWidth(60);
    locationOverlayCheck = new QCheckBox(group);
    dateTimeOverlayCheck = new QCheckBox(group);
    stretchCheck = new QCheckBox(group);
    proxyCheck = new QCheckBox(group);

    struct Row {
        const char *label;
        const char *name;
        QWidget *field;
    };
    // This order is the order of the form's rows. The object names are set from here, so
    // cameraIdLabel gets the same name a second time.
    const Row rows[] = {
        {"Camera ID:", "lblCameraID", cameraIdLabel},
        {"Location:", "edtLocation", locationEdit},
        {"IP Adress:", "edtIp", addressEdit},
        {"Model:", "cmbModel", modelBox},
        {"Resolution:", "cmbResolution", resolutionBox},
        {"Frame Rate:", "cmbFrameRate", frameRateBox},
        {"Username:", "edtUsername", usernameEdit},
        {"Password:", "edtPassword", passwordEdit},
        {"Motion Sensitivity:", "edtMotionSensitivity", sensitivityBox},
        {"Use Location Overlay:", "chkOverlayLocation", locationOverlayCheck},
        {"Use Date and Time Overlay:", "chkOverlayDateTime", dateTimeOverlayCheck},
        {"Stretch Image:", "chkStretchImage", stretchCheck},
        {"Connect through proxy:", "chkConnectThroughProxy", proxyCheck},
    };
    for (const Row &row : rows) {
        named(row.field, row.name);
        auto *label = new QLabel(QString::fromLatin1(row.label), group);
        label->setBuddy(row.field);
        // Check boxes without a text of their own and the camera number
        // would otherwise be announced without their label.
        row.field->setAccessibleName(label->text());
        form->addRow(label, row.field);
    }

    okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("btnCancel"));
    connect(okButton, &QPushButton::clicked, this, &CameraOptionsDialog::onOk);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // This connection exists before fill runs, and adding the first model makes the box emit
    // currentIndexChanged; fill sets m_filling first so that emission is ignored.
    connect(modelBox, &QComboBox::currentIndexChanged, this, &CameraOptionsDialog::onModelChosen);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(optionsWidgets::headerStrip(windowTitle(), this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->addWidget(group, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    optionsWidgets::setTabChain(
        {locationEdit, addressEdit, modelBox, resolutionBox, frameRateBox, usernameEdit, passwordEdit, sensitivityBox,
            locationOverlayCheck, dateTimeOverlayCheck, stretchCheck, proxyCheck, okButton, cancelButton});
    // Filling comes last, after the connections and the tab chain, and while m_filling is set.
    fill();
}

// Models are listed in catalogue order. selectModel then chooses the stored model and fills the
// resolution and frame-rate lists.
void CameraOptionsDialog::fill()
{
    m_filling = true;
    try {
        for (int i = 0; i < m_catalog.itemCount(); ++i)
            modelBox->addItem(m_catalog.modelAt(i)->key());
        cameraIdLabel->setText(QString::number(m_camera.cameraId));
        locationEdit->setText(m_camera.cameraLocation);
        addressEdit->setText(m_camera.httpAddress);
        selectModel(m_camera.cameraModel);
        usernameEdit->setText(m_camera.cameraUsername);
        passwordEdit->setText(m_camera.cameraPassword);
        locationOverlayCheck->setChecked(m_camera.cameraLocationOverlay);
        dateTimeOverlayCheck->setChecked(m_camera.cameraDateTimeOverlay);
        stretchCheck->setChecked(m_camera.stretchPicture);
        proxyCheck->setChecked(m_camera.useProxy);
        // QSpinBox clamps the value to 0..9, so a stored sensitivity outside that range shows as
        // the nearest end.
        sensitivityBox->setValue(m_camera.motionSensitivity());
    } catch (const std::exception &) {
        // The dialog shows what was filled so far.
    }
    // This is reached whether or not a step threw, so m_filling never stays set after fill.
    m_filling = false;
    // Focus starts on the location, because the camera number above it cannot be edited.
    locationEdit->setFocus();
}

// The previous m_filling value is restored at the end, so a call made from within fill leaves the
// flag set for the rest of fill.
void CameraOptionsDialog::selectModel(const QString &key)
{
    const bool wasFilling = m_filling;
    m_filling = true; // choosing an entry here is not the operator's choice
    if (modelBox->count() > 0)
        modelBox->setCurrentIndex(0);
    const int index = m_catalog.indexOfModel(key);
    modelBox->setCurrentIndex(index);
    CameraModel *model = m_catalog.modelAt(index);
    // With a model found, both lists are rebuilt from that model's lists in their stored order.
    // storeEntries depends on this when it maps the box position back into the model's resolution
    // list.
    if (model) {
        frameRateBox->clear();
        for (int i = 0; i < model->frameratelist().itemCount(); ++i)
            frameRateBox->addItem(model->frameratelist().frameRateAt(i)->displayvalue);
        resolutionBox->clear();
        for (int i = 0; i < model->resolutionlist().itemCount(); ++i)
            resolutionBox->addItem(model->resolutionlist().resolutionAt(i)->displayvalue);
    }
    // The stored resolution, or the middle entry when the model lacks it.
    const int resolution = model ? model->indexOfResolution(m_camera.cameraResolution) : 0;
    if (resolution >= 0 && resolution < resolutionBox->count())
        resolutionBox->setCurrentIndex(resolution);
    else
        resolutionBox->setCurrentIndex(resolutionBox->count() > 0 ? resolutionBox->count() / 2 : -1);
    // The stored frame rate, else "7", else the first entry.
    frameRateBox->setCurrentIndex(frameRateBox->count() > 0 ? 0 : -1);
    int rate = frameRateBox->findText(QString::number(m_camera.frameRate), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rate < 0)
        rate = frameRateBox->findText(QStringLiteral("7"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rate >= 0)
        frameRateBox->setCurrentIndex(rate);
    m_filling = wasFilling;
}

// Ignored while the code itself is filling, and when the box has been cleared (index -1).
void CameraOptionsDialog::onModelChosen(int index)
{
    if (m_filling || index < 0)
        return;
    // Resolution and frame rate are chosen again from the stored values,
    // not from what the previous model showed.
    selectModel(modelBox->itemText(index));
}

bool CameraOptionsDialog::validateData()
{
    bool valid = true;
    if (locationEdit->text().trimmed().isEmpty()) {
        FieldBalloon::show(locationEdit, QString::fromLatin1(kNoLocation));
        valid = false;
    }
    if (addressEdit->text() == QLatin1String("0.0.0.0")) {
        FieldBalloon::show(addressEdit, QString::fromLatin1(kInvalidAddress));
        valid = false;
    }
    return valid;
}

// When storing fails, the dialog stays open with no message.
void CameraOptionsDialog::onOk()
{
    if (validateData() && storeEntries())
        accept();
}

// The model is found by the box's text, and the resolution by position, in the same order
// selectModel filled the box. Both checks come before any write, so a false return leaves the
// camera untouched.
bool CameraOptionsDialog::storeEntries()
{
    CameraModel *model = m_catalog.modelAt(m_catalog.indexOfModel(modelBox->currentText()));
    if (!model || modelBox->currentIndex() < 0)
        return false;
    ResolutionChoice *resolution = model->resolutionlist().resolutionAt(resolutionBox->currentIndex());
    if (!resolution)
        return false;
    m_camera.cameraName.clear();
    m_camera.cameraLocation = locationEdit->text(); // as typed, spaces included
    m_camera.httpAddress = addressEdit->text();
    m_camera.cameraModel = modelBox->currentText();
    bool readable = false;
    // Frame-rate text that is not a base-10 integer, such as "12.5", is stored as 7.
    const int rate = frameRateBox->currentText().toInt(&readable, 10);
    m_camera.frameRate = readable ? rate : 7;
    // The resolution's own index value is stored, not its position in the box.
    m_camera.cameraResolution = resolution->indexvalue;
    m_camera.cameraUsername = usernameEdit->text();
    m_camera.cameraPassword = passwordEdit->text();
    m_camera.cameraLocationOverlay = locationOverlayCheck->isChecked();
    m_camera.cameraDateTimeOverlay = dateTimeOverlayCheck->isChecked();
    m_camera.stretchPicture = stretchCheck->isChecked();
    m_camera.useProxy = proxyCheck->isChecked();
    m_camera.setMotionSensitivity(sensitivityBox->value());
    m_camera.configPost().assignFrom(model->configPost());
    m_camera.panTilt().assignFrom(model->panTilt());
    return true;
}
