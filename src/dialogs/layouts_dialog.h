#pragma once
// Lists the saved window layouts and renames or deletes them. Every change
// goes to the main window's layout list and its file at once.

#include <QDialog>

class QPushButton;
class QTreeWidget;
class WindowLayout;
class WindowLayoutList;

class LayoutsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *kDeleteQuestion = "Are you sure you want to delete the selected layout?";

    LayoutsDialog(QWidget *mainWindow, WindowLayoutList &layouts);

    // The layout of the selected row, or none.
    WindowLayout *selectedLayout() const;

    QTreeWidget *layoutList = nullptr;
    QPushButton *renameButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *okButton = nullptr;

private:
    void fillList();
    void updateButtons();
    void renameSelected();
    void deleteSelected();

    WindowLayoutList &m_layouts;
};
