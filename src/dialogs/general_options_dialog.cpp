/*
 * Builds the general options dialog's six tabs, loads them from StationConfig in fill and writes
 * them back when OK is pressed. It also defines OverlayFontDialog, the font and colour picker
 * opened for the overlay font. The OK button runs storeSettings, pushGeneralOptions, storeProxy
 * and accept in that order, each writing straight into the referenced config. The apply-to-all
 * link writes its settings to the config and the cameras at once, without waiting for OK. Between
 * changeFont and storeSettings, the overlay font lives in m_font, not in any widget.
 */
#include "dialogs/general_options_dialog.h"

#include "common/paths.h"
#include "config/station_config.h"
#include "dialogs/options_widgets.h"
#include "recording/avi_recorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

// The frame size the codec list is probed at: what a typical camera sends.
constexpr int kProbeWidth = 640;
constexpr int kProbeHeight = 480;

// Named colours offered first in the colour box. textToColor turns each name into a value, and the
// box shows the name without its first two characters, so "clBlack" reads "Black".
constexpr std::array kColorNames{"clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple", "clTeal", "clGray",
    "clSilver", "clRed", "clLime", "clYellow", "clBlue", "clFuchsia", "clAqua", "clWhite", "clMoneyGreen", "clSkyBlue",
    "clCream", "clMedGray"};

QIcon swatch(uint32_t color)
{
    // A 16×16 swatch with a one-pixel grey border drawn at 0..15, so even white shows against a
    // white list.
    QPixmap pixmap(16, 16);
    pixmap.fill(fontColorToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

// A number field with arrows whose text is not typed, as an up/down
// control beside a read-only edit.
QSpinBox *arrowNumber(const char *name, int minimum, int maximum, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    // QSpinBox's line edit is reached here through findChild. Making it read-only leaves the
    // arrows and arrow keys as the only way to change the value.
    box->findChild<QLineEdit *>()->setReadOnly(true);
    box->setMaximumWidth(70);
    return box;
}

// Like arrowNumber, but the number can be typed; QSpinBox refuses values outside the range.
QSpinBox *typedNumber(const char *name, int minimum, int maximum, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setMaximumWidth(90);
    return box;
}

QLineEdit *textField(const char *name, QWidget *parent, bool masked = false)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Password echo mode shows placeholders instead of the text.
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QCheckBox *checkBox(const char *name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox *dropDown(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// A label announcing its field: the buddy for the keyboard, the name for
// assistive technology.
QLabel *labelFor(const QString &text, QWidget *field, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

QFormLayout *formOn(QWidget *page)
{
    auto *form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Every field that is not fixed-size widens with the page.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// Decimal text, or the fallback when it is not a number.
int32_t numberOr(const QString &text, int32_t fallback)
{
    bool readable = false;
    // Example: "25" gives 25 and "-3" gives -3, while "2a" and "" give the fallback.
    const int value = text.toInt(&readable, 10);
    return readable ? value : fallback;
}

QString onOff(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

} // namespace

// ---------------------------------------------------------------- font

OverlayFontDialog::OverlayFontDialog(const FontSpec &font, QWidget *parent) : QDialog(parent), m_original(font)
{
    setObjectName(QStringLiteral("dlgOverlayFont"));
    setWindowTitle(QStringLiteral("Font"));
    fontPicker = new QFontDialog(this);
    fontPicker->setObjectName(QStringLiteral("fontPicker"));
    // The picker has no buttons of its own; OK and Cancel come from this dialog's button box.
    fontPicker->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fontPicker->setWindowFlags(Qt::Widget); // shown inside this dialog
    fontPicker->setCurrentFont(QFont(font.name, font.size));
    // The family the picker actually shows, which may be a substitute for a font this machine
    // lacks; font() compares the final choice against it.
    m_shownFamily = fontPicker->currentFont().family();

    colorBox = new QComboBox(this);
    colorBox->setObjectName(QStringLiteral("cmbColor"));
    for (const char *name : kColorNames) {
        uint32_t value = 0;
        textToColor(QString::fromLatin1(name), value);
        // The item's data holds the colour value, which colorEntry finds again and font() reads
        // back.
        colorBox->addItem(swatch(value), QString::fromLatin1(name + 2), QVariant::fromValue(value));
    }
    otherColorButton = new QToolButton(this);
    otherColorButton->setObjectName(QStringLiteral("btnOtherColor"));
    otherColorButton->setText(QStringLiteral("Other..."));
    otherColorButton->setAccessibleName(QStringLiteral("Other colour"));
    connect(otherColorButton, &QToolButton::clicked, this, [this] {
        // Starts from the colour now chosen in the box; this->font() is this dialog's FontSpec,
        // not the widget font.
        const QColor chosen = QColorDialog::getColor(
            fontColorToQColor(this->font().color), this, QStringLiteral("Colour"), QColorDialog::DontUseNativeDialog);
        // Cancelling the colour dialog gives an invalid colour and changes nothing.
        if (chosen.isValid())
            setColor(qColorToFontColor(chosen));
    });
    // Selects the stored colour, adding an entry for it when it has no name.
    setColor(font.color);

    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(labelFor(QStringLiteral("Colour:"), colorBox, this));
    colorRow->addWidget(colorBox, 1);
    colorRow->addWidget(otherColorButton);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fontPicker);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

int OverlayFontDialog::colorEntry(uint32_t color)
{
    // Example: a colour equal to a named entry's value selects that entry. Any other value is
    // appended once, and a later call with the same value finds that appended entry.
    const int index = colorBox->findData(QVariant::fromValue(color));
    if (index >= 0)
        return index;
    // A colour without a name gets an entry of its own, written as stored.
    colorBox->addItem(swatch(color), colorToText(color), QVariant::fromValue(color));
    return colorBox->count() - 1;
}

void OverlayFontDialog::setColor(uint32_t color) { colorBox->setCurrentIndex(colorEntry(color)); }

FontSpec OverlayFontDialog::font() const
{
    const QFont chosen = fontPicker->currentFont();
    FontSpec spec;
    // A font this machine lacks is shown as a substitute; unless another
    // family was chosen, the stored name stays.
    spec.name = chosen.family() == m_shownFamily ? m_original.name : chosen.family();
    // pointSize() is -1 for a font sized in pixels, so the rounded pointSizeF is tried next; if
    // both are 0 or less, the size becomes 8.
    spec.size = chosen.pointSize() > 0 ? chosen.pointSize() : qRound(chosen.pointSizeF());
    if (spec.size <= 0)
        spec.size = 8;
    spec.color = colorBox->currentData().value<uint32_t>();
    return spec;
}

// ---------------------------------------------------------------- dialog

const QStringList &GeneralOptionsDialog::frameRateEntries()
{
    // Built once. These texts are what fill and storeSettings match against, with kAuto as the
    // last entry.
    static const QStringList kEntries{QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("7"),
        QStringLiteral("15"), QStringLiteral("20"), QString::fromLatin1(kAuto)};
    return kEntries;
}

const QStringList &GeneralOptionsDialog::ftpProxyKinds()
{
    // The index into this list is what is stored as proxyFtpType.
    static const QStringList kKinds{QStringLiteral("None"), QStringLiteral("USER user@remotehost"),
        QStringLiteral("SITE remotehost"), QStringLiteral("OPEN"), QStringLiteral("USER user@firewalluser@hostname"),
        QStringLiteral("Transparent"), QStringLiteral("HTTP Proxy with FTP support")};
    return kKinds;
}

// Example: 0xFFFFFF gives a black background, while 0x000000 and 0x808080 give white. Any value
// with the top bit set is negative as int32_t and also gives white.
QColor GeneralOptionsDialog::sampleBackground(uint32_t fontColor)
{
    // Signed, as the stored colour is: system colours (top bit set) count as dark.
    return static_cast<int32_t>(fontColor) > 0x808080 ? QColor(Qt::black) : QColor(Qt::white);
}

// An empty programFolder falls back to the executable's folder. Either way it ends with a slash,
// because fill appends the default folder names to it.
GeneralOptionsDialog::GeneralOptionsDialog(StationConfig &config, QWidget *parent, const QString &programFolder)
    : QDialog(parent), m_config(config),
      m_programFolder(
          paths::withTrailingSlash(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder))
{
    setObjectName(QStringLiteral("frmOptionsDefault"));
    setWindowTitle(QStringLiteral("General and Default Options"));
    optionsWidgets::makeFixedWhiteDialog(this, 459, 385);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pgcOptions"));
    // Tabs appear in creation order; fill opens the first one.
    createGeneralPage();
    createDefaultsPage();
    createStoragePage();
    createProxyPage();
    createMailPage();
    createFtpPage();

    okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    // The order matters: pushGeneralOptions copies to every camera the defaults that storeSettings
    // has just written into the config.
    connect(okButton, &QPushButton::clicked, this, [this] {
        storeSettings();
        pushGeneralOptions();
        storeProxy();
        accept();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(optionsWidgets::headerStrip(windowTitle(), this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->addWidget(pages, 1);
    body->addWidget(okButton, 0, Qt::AlignRight);
    layout->addLayout(body, 1);

    // Loads the fields only once every page exists.
    fill();
}

void GeneralOptionsDialog::createGeneralPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabGeneral"));
    codecBox = dropDown("cmbCodec", page);
    sample = new QLabel(page);
    sample->setObjectName(QStringLiteral("pnlSample"));
    sample->setAlignment(Qt::AlignCenter);
    sample->setAutoFillBackground(true);
    sample->setFrameShape(QFrame::StyledPanel);
    sample->setMinimumSize(150, 40);
    changeFontLink = optionsWidgets::linkButton(QStringLiteral("lblInfo"), QStringLiteral("Change Font"), page);
    connect(changeFontLink, &QPushButton::clicked, this, &GeneralOptionsDialog::changeFont);
    // The box has no text of its own; the form label beside it names it.
    shadowCheck = checkBox("chkOverlayShadow", {}, page);
    // 0 to 50 frames each, changed only with the arrows.
    framesBeforeBox = arrowNumber("edtFramesBefore", 0, 50, page);
    framesAfterBox = arrowNumber("edtFramesAfter", 0, 50, page);

    auto *form = formOn(page);
    form->addRow(labelFor(QStringLiteral("Video Codec:"), codecBox, page), codecBox);
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(sample);
    fontRow->addWidget(changeFontLink, 0, Qt::AlignBottom);
    fontRow->addStretch(1);
    form->addRow(labelFor(QStringLiteral("Overlay Font:"), sample, page), fontRow);
    form->addRow(labelFor(QStringLiteral("Overlay Shadow:"), shadowCheck, page), shadowCheck);
    form->addRow(
        labelFor(QStringLiteral("Number of frames to prepend before motion is sensed:"), framesBeforeBox, page),
        framesBeforeBox);
    form->addRow(labelFor(QStringLiteral("Number of frames to append after motion was sensed:"), framesAfterBox, page),
        framesAfterBox);
    // Long labels wrap, while the font sample stays on one line.
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label != sample)
            label->setWordWrap(true);
    pages->addTab(page, QStringLiteral("General Options"));
}

void GeneralOptionsDialog::createDefaultsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabDefaults"));
    frameRateBox = dropDown("cmbFrameRate", page);
    frameRateBox->addItems(frameRateEntries());
    // Sensitivity runs 0 to 9 and is read and written through the config's accessor methods.
    sensitivityBox = arrowNumber("edtMotionSensitivity", 0, 9, page);
    locationOverlayCheck = checkBox("chkOverlayLocation", {}, page);
    dateTimeOverlayCheck = checkBox("chkOverlayDateTime", {}, page);
    applyToAllLink = optionsWidgets::linkButton(
        QStringLiteral("lblApplyToAllCameras"), QStringLiteral("Apply settings to all cameras"), page);
    connect(applyToAllLink, &QPushButton::clicked, this, &GeneralOptionsDialog::applyToAllCameras);

    auto *form = formOn(page);
    form->addRow(labelFor(QStringLiteral("Frame Rate:"), frameRateBox, page), frameRateBox);
    form->addRow(labelFor(QStringLiteral("Motion Sensitivity:"), sensitivityBox, page), sensitivityBox);
    form->addRow(labelFor(QStringLiteral("Location Overlay:"), locationOverlayCheck, page), locationOverlayCheck);
    form->addRow(labelFor(QStringLiteral("Date and Time Overlay:"), dateTimeOverlayCheck, page), dateTimeOverlayCheck);
    form->addRow(applyToAllLink);
    pages->addTab(page, QStringLiteral("Default Camera Options"));
}

void GeneralOptionsDialog::createStoragePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabStorage"));
    auto *layout = new QVBoxLayout(page);

    // Makes one folder row: label, field and a "..." button. field and button are references to
    // the member pointers, so the members are set here.
    const auto folderRow = [&](const char *name, const char *buttonName, const QString &label, QLineEdit *&field,
                               QToolButton *&button) {
        field = textField(name, page);
        button = new QToolButton(page);
        button->setObjectName(QString::fromLatin1(buttonName));
        button->setText(QStringLiteral("..."));
        button->setToolTip(QStringLiteral("Choose a folder"));
        button->setAccessibleName(QStringLiteral("Choose a folder: ") + label);
        layout->addWidget(labelFor(label, field, page));
        auto *row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(button);
        layout->addLayout(row);
        // The click lambda keeps the pointer value itself, not the reference parameter, which
        // lives only as long as this call.
        QLineEdit *target = field;
        connect(button, &QToolButton::clicked, this, [this, target, label] { chooseFolder(target, label); });
    };
    folderRow("deFolderVideoFiles", "btnFolderVideoFiles", QStringLiteral("Folder for video files storage"),
        videoFolderEdit, videoFolderButton);
    folderRow("deFolderImageFiles", "btnFolderImageFiles", QStringLiteral("Folder for motion detected still images"),
        imageFolderEdit, imageFolderButton);

    const auto numberRow = [&](QSpinBox *box, const QString &label, const QString &unit) {
        auto *text = labelFor(label, box, page);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *row = new QHBoxLayout;
        row->addWidget(box);
        row->addWidget(new QLabel(unit, page));
        row->addStretch(1);
        layout->addLayout(row);
    };
    // Free space runs 1 to 120 GB; the still-image limit runs 100 to 50000 files.
    minFreeSpaceBox = typedNumber("seMinFreeSpace", 1, 120, page);
    numberRow(minFreeSpaceBox, QStringLiteral("Stop recording if available freespace on disk drops below..."),
        QStringLiteral("GB"));
    imageLimitBox = typedNumber("seImageLimit", 100, 50000, page);
    numberRow(imageLimitBox, QStringLiteral("Limit the maximum number of files for still images to..."),
        QStringLiteral("files"));
    layout->addStretch(1);
    pages->addTab(page, QStringLiteral("Storage"));
}

void GeneralOptionsDialog::createProxyPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabProxy"));
    proxyServerEdit = textField("edtProxyServer", page);
    proxyPortEdit = textField("edtProxyPort", page);
    proxyUsernameEdit = textField("edtProxyUsername", page);
    proxyPasswordEdit = textField("edtProxyPassword", page, true);
    auto *form = formOn(page);
    form->addRow(labelFor(QStringLiteral("Proxy Server:"), proxyServerEdit, page), proxyServerEdit);
    form->addRow(labelFor(QStringLiteral("Proxy Port:"), proxyPortEdit, page), proxyPortEdit);
    form->addRow(labelFor(QStringLiteral("Proxy Username:"), proxyUsernameEdit, page), proxyUsernameEdit);
    form->addRow(labelFor(QStringLiteral("Proxy Password:"), proxyPasswordEdit, page), proxyPasswordEdit);
    auto *note = new QLabel(QStringLiteral("Leave fields empty is the proxy is not used."), page);
    note->setObjectName(QStringLiteral("lblProxyNote"));
    form->addRow(note);
    pages->addTab(page, QStringLiteral("Proxy"));
}

void GeneralOptionsDialog::createMailPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabMail"));
    mailEnabledCheck = checkBox("chbMailEnabled", QStringLiteral("Send email when motion is detected"), page);
    mailRecipientsEdit = textField("edtMailRecipients", page);
    mailServerEdit = textField("edtMailServer", page);
    mailPortEdit = textField("edtMailPort", page);
    mailLoginEdit = textField("edtMailLogin", page);
    mailPasswordEdit = textField("edtMailPassword", page, true);
    mailFromEdit = textField("edtMailFrom", page);
    auto *form = formOn(page);
    form->addRow(mailEnabledCheck);
    form->addRow(labelFor(QStringLiteral("Recipients"), mailRecipientsEdit, page), mailRecipientsEdit);
    form->addRow(labelFor(QStringLiteral("SMTP Server"), mailServerEdit, page), mailServerEdit);
    form->addRow(labelFor(QStringLiteral("SMTP Port:"), mailPortEdit, page), mailPortEdit);
    form->addRow(labelFor(QStringLiteral("SMTP Login"), mailLoginEdit, page), mailLoginEdit);
    form->addRow(labelFor(QStringLiteral("SMTP Password:"), mailPasswordEdit, page), mailPasswordEdit);
    form->addRow(labelFor(QStringLiteral("From (email address)"), mailFromEdit, page), mailFromEdit);
    pages->addTab(page, QStringLiteral("eMail"));
}

void GeneralOptionsDialog::createFtpPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabFtp"));
    ftpEnabledCheck = checkBox("chbFtpEnabled", QStringLiteral("FTP when motion is detected"), page);
    ftpHostEdit = textField("edtFtpHost", page);
    ftpPortEdit = textField("edtFtpPort", page);
    ftpUsernameEdit = textField("edtFtpUsername", page);
    ftpPasswordEdit = textField("edtFtpPassword", page, true);
    ftpRemoteFolderEdit = textField("edtFtpRemoteFolder", page);
    ftpProxyTypeBox = dropDown("cbProxyFtpType", page);
    // The index order of ftpProxyKinds is the stored proxyFtpType.
    ftpProxyTypeBox->addItems(ftpProxyKinds());
    ftpProxyPortEdit = textField("edtProxyFTPPort", page);
    transferModeBox = dropDown("cbTransferMode", page);
    // Index 0 is Active and 1 is Passive; the index is stored as ftpTransferMode.
    transferModeBox->addItems({QStringLiteral("Active"), QStringLiteral("Passive")});
    auto *form = formOn(page);
    form->addRow(ftpEnabledCheck);
    form->addRow(labelFor(QStringLiteral("FTP Host"), ftpHostEdit, page), ftpHostEdit);
    form->addRow(labelFor(QStringLiteral("FTP Port:"), ftpPortEdit, page), ftpPortEdit);
    form->addRow(labelFor(QStringLiteral("Username"), ftpUsernameEdit, page), ftpUsernameEdit);
    form->addRow(labelFor(QStringLiteral("Password:"), ftpPasswordEdit, page), ftpPasswordEdit);
    form->addRow(labelFor(QStringLiteral("Remote Folder:"), ftpRemoteFolderEdit, page), ftpRemoteFolderEdit);
    form->addRow(labelFor(QStringLiteral("FTP Proxy Type:"), ftpProxyTypeBox, page), ftpProxyTypeBox);
    form->addRow(labelFor(QStringLiteral("FTP Port on Proxy Server:"), ftpProxyPortEdit, page), ftpProxyPortEdit);
    form->addRow(labelFor(QStringLiteral("Transfer Mode"), transferModeBox, page), transferModeBox);
    pages->addTab(page, QStringLiteral("FTP"));
}

void GeneralOptionsDialog::fill()
{
    // Probing codecs can be slow; the cursor is restored at the end of fill.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // 1. Codecs: "No Compression" first, then what this machine can record with.
    codecBox->addItem(QString::fromLatin1(kNoCompressionEntry));
    try {
        // Probing every encoder takes a while and the encoders built into
        // the program do not change while it runs: once per run is enough.
        static const QStringList kCodecs = listCodecs(kProbeWidth, kProbeHeight);
        // Adds the entries after the list's first one. If listCodecs throws, the static stays
        // uninitialised and the next fill probes again.
        for (const QString &codec : kCodecs.mid(1))
            codecBox->addItem(codec);
    } catch (const std::exception &) {
        // The entries added so far stay.
    }
    // 2. General options.
    shadowCheck->setChecked(m_config.defaultShadowOverlay);
    framesBeforeBox->setValue(m_config.defaultRecBeforeMotion);
    framesAfterBox->setValue(m_config.defaultRecAfterMotion);
    // A stored codec not in the box (exact, case-sensitive match) gives -1, raised here to 0, the
    // no-compression entry.
    codecBox->setCurrentIndex(
        std::max(0, codecBox->findText(m_config.defaultCodec, Qt::MatchExactly | Qt::MatchCaseSensitive)));
    setOverlayFont(parseFontSpec(m_config.defaultOverlayFont));
    // 3. Defaults for new cameras: 0 is "Auto"; a rate not offered shows "7".
    const QString rate =
        m_config.defaultFrameRate == 0 ? QString::fromLatin1(kAuto) : QString::number(m_config.defaultFrameRate);
    // Example: 15 selects "15", while 10 is not offered and falls back to "7".
    int rateIndex = frameRateBox->findText(rate, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rateIndex < 0)
        rateIndex = frameRateBox->findText(QStringLiteral("7"));
    frameRateBox->setCurrentIndex(rateIndex);
    sensitivityBox->setValue(m_config.defaultMotionSensitivity());
    locationOverlayCheck->setChecked(m_config.defaultLocationOverlay);
    dateTimeOverlayCheck->setChecked(m_config.defaultDateTimeOverlay);
    // 4. Proxy: port 0 or less means none and shows empty.
    proxyServerEdit->setText(m_config.proxyServer);
    proxyUsernameEdit->setText(m_config.proxyUsername);
    proxyPasswordEdit->setText(m_config.proxyPassword);
    proxyPortEdit->setText(m_config.proxyPort > 0 ? QString::number(m_config.proxyPort) : QString());
    // A type outside the list's range leaves no entry selected (index -1), which storeProxy then
    // writes back as -1.
    ftpProxyTypeBox->setCurrentIndex(
        m_config.proxyFtpType >= 0 && m_config.proxyFtpType < ftpProxyTypeBox->count() ? m_config.proxyFtpType : -1);
    // Unlike the proxy port, the FTP proxy port is shown even when it is 0.
    ftpProxyPortEdit->setText(QString::number(m_config.proxyFtpPort));
    // 5. Storage.
    videoFolderEdit->setText(
        m_config.folderVideoFiles.isEmpty() ? m_programFolder + QStringLiteral("video") : m_config.folderVideoFiles);
    imageFolderEdit->setText(
        m_config.folderImageFiles.isEmpty() ? m_programFolder + QStringLiteral("images") : m_config.folderImageFiles);
    minFreeSpaceBox->setValue(m_config.folderFreeSpaceLimit);
    // setValue clamps to the box's range, so a stored limit above 50000 shows 50000 and is saved
    // as 50000 on OK.
    imageLimitBox->setValue(m_config.folderImageFileLimit);
    // 6. E-mail.
    mailEnabledCheck->setChecked(m_config.emailEnabled);
    mailRecipientsEdit->setText(m_config.emailRecipients);
    mailServerEdit->setText(m_config.emailSmtpServer);
    mailPortEdit->setText(QString::number(m_config.emailSmtpPort));
    mailLoginEdit->setText(m_config.emailSmtpLogin);
    mailPasswordEdit->setText(m_config.emailSmtpPassword);
    mailFromEdit->setText(m_config.emailFrom);
    // 7. FTP: a transfer mode other than active or passive shows "Active".
    ftpEnabledCheck->setChecked(m_config.ftpEnabled);
    ftpHostEdit->setText(m_config.ftpHost);
    ftpPortEdit->setText(QString::number(m_config.ftpPort));
    ftpUsernameEdit->setText(m_config.ftpUsername);
    ftpPasswordEdit->setText(m_config.ftpPassword);
    ftpRemoteFolderEdit->setText(m_config.ftpRemoteFolder);
    transferModeBox->setCurrentIndex(m_config.ftpTransferMode == 1 ? 1 : 0);
    // 8.
    pages->setCurrentIndex(0);
    QApplication::restoreOverrideCursor();
}

void GeneralOptionsDialog::setOverlayFont(const FontSpec &font)
{
    m_font = font;
    // Example: name "Arial" with size 10 shows "Arial 10pt", drawn in that face.
    sample->setText(QStringLiteral("%1 %2pt").arg(font.name).arg(font.size));
    sample->setAccessibleDescription(sample->text());
    QFont shown(font.name);
    // A size of 0 or less keeps QFont's default point size.
    if (font.size > 0)
        shown.setPointSize(font.size);
    sample->setFont(shown);
    QPalette palette = sample->palette();
    // The background from sampleBackground keeps the sample text readable.
    palette.setColor(QPalette::Window, sampleBackground(font.color));
    palette.setColor(QPalette::WindowText, fontColorToQColor(font.color));
    sample->setPalette(palette);
}

void GeneralOptionsDialog::changeFont()
{
    // The picker starts from m_font, and only its OK replaces it. The config changes only when
    // storeSettings later formats m_font.
    OverlayFontDialog picker(m_font, this);
    if (picker.exec() == QDialog::Accepted)
        setOverlayFont(picker.font());
}

void GeneralOptionsDialog::chooseFolder(QLineEdit *field, const QString &caption)
{
    // Starts at the field's current text. A cancelled choice gives an empty string and leaves the
    // field alone.
    const QString chosen = QFileDialog::getExistingDirectory(
        this, caption, field->text(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty())
        field->setText(paths::withTrailingSlash(chosen));
}

void GeneralOptionsDialog::storeSettings()
{
    // Writes every page except the proxy fields into the config; applyToAllCameras calls it too.
    try {
        // 1.
        m_config.defaultCodec = codecBox->currentText();
        m_config.defaultOverlayFont = formatFontSpec(m_font);
        m_config.defaultShadowOverlay = shadowCheck->isChecked();
        m_config.defaultRecBeforeMotion = framesBeforeBox->value();
        m_config.defaultRecAfterMotion = framesAfterBox->value();
        // 2. "Auto" is 0; anything unreadable 7.
        const QString rate = frameRateBox->currentText();
        // Example: "Auto" gives 0 and "15" gives 15. Every entry is a number or kAuto, so the 7
        // only guards against text that is neither.
        m_config.defaultFrameRate = rate == QLatin1String(kAuto) ? 0 : numberOr(rate, 7);
        m_config.setDefaultMotionSensitivity(sensitivityBox->value());
        m_config.defaultLocationOverlay = locationOverlayCheck->isChecked();
        m_config.defaultDateTimeOverlay = dateTimeOverlayCheck->isChecked();
        // 3. Folders end with the delimiter. They are created when the
        // options are applied, so that a cancelled dialog leaves the disk alone.
        for (QLineEdit *field : {videoFolderEdit, imageFolderEdit})
            if (!field->text().isEmpty() && !field->text().endsWith(QLatin1Char('/')))
                field->setText(field->text() + QLatin1Char('/'));
        m_config.folderVideoFiles = videoFolderEdit->text();
        m_config.folderImageFiles = imageFolderEdit->text();
        // 4.
        m_config.folderFreeSpaceLimit = minFreeSpaceBox->value();
        m_config.folderImageFileLimit = imageLimitBox->value();
        // 5.
        m_config.emailEnabled = mailEnabledCheck->isChecked();
        m_config.emailRecipients = mailRecipientsEdit->text();
        m_config.emailSmtpServer = mailServerEdit->text();
        // Port text that is empty or unreadable stores 25 here and 21 for FTP below.
        m_config.emailSmtpPort = numberOr(mailPortEdit->text(), 25);
        m_config.emailSmtpLogin = mailLoginEdit->text();
        m_config.emailSmtpPassword = mailPasswordEdit->text();
        m_config.emailFrom = mailFromEdit->text();
        // 6.
        m_config.ftpEnabled = ftpEnabledCheck->isChecked();
        m_config.ftpHost = ftpHostEdit->text();
        m_config.ftpPort = numberOr(ftpPortEdit->text(), 21);
        m_config.ftpUsername = ftpUsernameEdit->text();
        m_config.ftpPassword = ftpPasswordEdit->text();
        m_config.ftpRemoteFolder = ftpRemoteFolderEdit->text();
        // Index 0 or 1, matching how fill reads the mode.
        m_config.ftpTransferMode = transferModeBox->currentIndex();
    } catch (const std::exception &) {
        // What was stored before the failure stays.
    }
}

void GeneralOptionsDialog::pushGeneralOptions()
{
    // Copies the five general defaults over each camera's own values. It reads them from the
    // config, so storeSettings must run first.
    for (int i = 0; i < m_config.itemCount(); ++i) {
        CameraConfig *camera = m_config.cameraAt(i);
        camera->cameraOverlayFont = m_config.defaultOverlayFont;
        camera->cameraCodec = m_config.defaultCodec;
        camera->cameraShadowOverlay = m_config.defaultShadowOverlay;
        camera->recBeforeMotion = m_config.defaultRecBeforeMotion;
        camera->recAfterMotion = m_config.defaultRecAfterMotion;
    }
}

void GeneralOptionsDialog::storeProxy()
{
    m_config.proxyServer = proxyServerEdit->text();
    m_config.proxyUsername = proxyUsernameEdit->text();
    m_config.proxyPassword = proxyPasswordEdit->text();
    // Empty port text stores 0, which fill shows as empty again; an empty FTP proxy port stores
    // 21.
    m_config.proxyPort = numberOr(proxyPortEdit->text(), 0);
    m_config.proxyFtpType = ftpProxyTypeBox->currentIndex();
    m_config.proxyFtpPort = numberOr(ftpProxyPortEdit->text(), 21);
    // The ignore list is emptied on every OK, since this dialog has no field for it.
    m_config.proxyIgnore.clear();
}

void GeneralOptionsDialog::applyToAllCameras()
{
    // Lists the four values about to be copied, taken from the widgets as they stand now.
    const QString question =
        QStringLiteral("Are you sure you wan to apply the following to all cameras?\n\n"
                       "Frame Rate: %1\nMotion Sensitivity: %2\nLocation Overlay: %3\n"
                       "Date Time Overlay: %4")
            .arg(frameRateBox->currentText())
            .arg(sensitivityBox->value())
            .arg(onOff(locationOverlayCheck->isChecked()), onOff(dateTimeOverlayCheck->isChecked()));
    // No is the default button; any answer but Yes leaves the config and the cameras untouched.
    if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Stores all of the dialog's settings, not just these four, at once. They stay in the config
    // even if the dialog is then closed without OK.
    storeSettings();
    for (int i = 0; i < m_config.itemCount(); ++i) {
        CameraConfig *camera = m_config.cameraAt(i);
        camera->frameRate = m_config.defaultFrameRate;
        // Sensitivity goes through the camera's setter, as the config's own value goes through its
        // accessors.
        camera->setMotionSensitivity(m_config.defaultMotionSensitivity());
        camera->cameraLocationOverlay = m_config.defaultLocationOverlay;
        camera->cameraDateTimeOverlay = m_config.defaultDateTimeOverlay;
    }
}
