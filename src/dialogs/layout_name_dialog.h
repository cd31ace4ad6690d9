#pragma once
// Asks for a window layout's name: typed, or picked from the saved layouts
// to overwrite one. The name is read however the dialog was closed (OK or
// the close box); Escape and an empty name both mean "do not save".

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class WindowLayoutList;

class LayoutNameDialog : public QDialog {
    Q_OBJECT
public:
    LayoutNameDialog(QWidget *owner, const QString &initialName, const WindowLayoutList &layouts);

    // The name without leading and trailing blanks; empty after Escape.
    QString enteredName() const;

    QLabel *hintLabel = nullptr;
    QComboBox *nameBox = nullptr;
    QPushButton *okButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_cancelled = false;
};
