#pragma once
// A top-level window that comes back where the operator left it: its size and
// position are kept in the settings store under the window's name (its
// objectName, e.g. "frmEvents"), restored when it is first shown and saved
// whenever it is hidden or closed.

#include <QWidget>

class RememberedWindow : public QWidget {
    Q_OBJECT
public:
    // name: the settings-store name and the objectName of the window.
    explicit RememberedWindow(const QString &name, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // Saves the placement now (also done on hide and close).
    void savePlacement();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_restored = false;
};
