#pragma once
// The general settings of the options' working copy: recording codec,
// overlay font and shadow, frames around motion (pushed to every camera on
// OK), the defaults for new cameras (pushed to every camera only on
// request), the storage folders and limits, the proxy, e-mail and FTP.
// There is no Cancel: closing the window stores nothing further.

#include "config/camera_config.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class StationConfig;

// Qt's font picker with a colour choice beside it, since the overlay font
// carries its colour. Name, size and colour are what is kept; style is not.
class OverlayFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit OverlayFontDialog(const FontSpec &font, QWidget *parent = nullptr);

    FontSpec font() const;
    void setColor(uint32_t color);

    QFontDialog *fontPicker = nullptr;
    QComboBox *colorBox = nullptr;
    QToolButton *otherColorButton = nullptr;

private:
    int colorEntry(uint32_t color);

    FontSpec m_original;
    QString m_shownFamily; // what the picker showed for the original name
};

class GeneralOptionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *kAuto = "Auto";
    static const QStringList &frameRateEntries(); // "1", "5", "7", "15", "20", "Auto"
    static const QStringList &ftpProxyKinds(); // index = ProxyFtpType
    // Black behind a bright font colour (00BBGGRR above 808080), else white.
    static QColor sampleBackground(uint32_t fontColor);

    // programFolder: where the default video and image folders lie; empty:
    // the running program's folder.
    explicit GeneralOptionsDialog(StationConfig &config, QWidget *parent = nullptr, const QString &programFolder = {});

    // Everything but the proxy into the list; a folder field without a final
    // "/" gets one.
    void storeSettings();
    // Codec, overlay font, shadow and frame counts to every camera.
    void pushGeneralOptions();
    void storeProxy();
    // Asks, then stores and gives every camera the default frame rate,
    // sensitivity and overlays.
    void applyToAllCameras();
    void changeFont();

    FontSpec overlayFont() const { return m_font; }
    void setOverlayFont(const FontSpec &font);

    // Controls (objectName as the control names).
    QTabWidget *pages = nullptr;
    QComboBox *codecBox = nullptr;
    QLabel *sample = nullptr;
    QPushButton *changeFontLink = nullptr;
    QCheckBox *shadowCheck = nullptr;
    QSpinBox *framesBeforeBox = nullptr;
    QSpinBox *framesAfterBox = nullptr;
    QComboBox *frameRateBox = nullptr;
    QSpinBox *sensitivityBox = nullptr;
    QCheckBox *locationOverlayCheck = nullptr;
    QCheckBox *dateTimeOverlayCheck = nullptr;
    QPushButton *applyToAllLink = nullptr;
    QLineEdit *videoFolderEdit = nullptr;
    QLineEdit *imageFolderEdit = nullptr;
    QToolButton *videoFolderButton = nullptr;
    QToolButton *imageFolderButton = nullptr;
    QSpinBox *minFreeSpaceBox = nullptr;
    QSpinBox *imageLimitBox = nullptr;
    QLineEdit *proxyServerEdit = nullptr;
    QLineEdit *proxyPortEdit = nullptr;
    QLineEdit *proxyUsernameEdit = nullptr;
    QLineEdit *proxyPasswordEdit = nullptr;
    QCheckBox *mailEnabledCheck = nullptr;
    QLineEdit *mailRecipientsEdit = nullptr;
    QLineEdit *mailServerEdit = nullptr;
    QLineEdit *mailPortEdit = nullptr;
    QLineEdit *mailLoginEdit = nullptr;
    QLineEdit *mailPasswordEdit = nullptr;
    QLineEdit *mailFromEdit = nullptr;
    QCheckBox *ftpEnabledCheck = nullptr;
    QLineEdit *ftpHostEdit = nullptr;
    QLineEdit *ftpPortEdit = nullptr;
    QLineEdit *ftpUsernameEdit = nullptr;
    QLineEdit *ftpPasswordEdit = nullptr;
    QLineEdit *ftpRemoteFolderEdit = nullptr;
    QComboBox *ftpProxyTypeBox = nullptr;
    QLineEdit *ftpProxyPortEdit = nullptr;
    QComboBox *transferModeBox = nullptr;
    QPushButton *okButton = nullptr;

private:
    void createGeneralPage();
    void createDefaultsPage();
    void createStoragePage();
    void createProxyPage();
    void createMailPage();
    void createFtpPage();
    void fill();
    void chooseFolder(QLineEdit *field, const QString &caption);

    StationConfig &m_config;
    QString m_programFolder;
    FontSpec m_font;
};
