#pragma once
// The camera view list: one host window and view per camera configuration,
// on the main window's scroll box. It owns the configuration list and is
// the only way the main window and the auxiliary windows reach the views.
// Main thread only.

#include "config/vs_uCameraConfig.h"
#include "events/vs_uCameraEvent.h"

#include <QFrame>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QScrollArea;
class TfraCamera;

// The host window of one view: a sizing border, no caption, never below
// 120 x 100 pixels. It refuses to close; closed nevertheless, it shuts its
// view down first.
class TCForm : public QFrame {
    Q_OBJECT
public:
    static constexpr int MinWidth = 120;
    static constexpr int MinHeight = 100;
    static constexpr int Border = 3;

    explicit TCForm(QWidget *parent);
    ~TCForm() override;

    QWidget *pnlMain = nullptr;
    TfraCamera *View() const { return m_view; }
    void SetView(TfraCamera *view);
    // Frees the view after its Shutdown.
    void CloseView();
    bool Selected() const { return m_selected; }
    void SetSelected(bool selected);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TfraCamera *m_view = nullptr;
    bool m_selected = false;
    // Sizing by the border.
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_dragGeometry;
};

// One camera: its configuration (shared with the list), host window and view.
class TCameraForm {
public:
    TCameraForm() = default;
    ~TCameraForm(); // shuts the view down, then frees the host window
    TCameraForm(const TCameraForm &) = delete;
    TCameraForm &operator=(const TCameraForm &) = delete;

    TCameraConfig *Configuration = nullptr; // not owned: the list's record
    TCForm *Host = nullptr;                 // owned
    TfraCamera *View() const { return Host ? Host->View() : nullptr; }
    bool Selected = false;
    TCameraMode Mode = cmOff;

    std::function<void(TfraCamera *, int cameraId)> OnViewSelected;
    std::function<void(TfraCamera *, TCameraMode)> OnModeChanged;
    std::function<void(std::unique_ptr<TCameraEvent>)> OnCameraEvent;
};

class TCameraFormList {
public:
    using TLogHandler = std::function<void(const QString &title, const QString &description)>;

    // Creates the configuration list and loads the file; failures are ignored.
    TCameraFormList(QScrollArea *scrollBox, const QString &fileName, TLogHandler onLog = {});
    // Writes each host window's place into its configuration, writes the
    // file, then stops and frees every view.
    ~TCameraFormList();
    TCameraFormList(const TCameraFormList &) = delete;
    TCameraFormList &operator=(const TCameraFormList &) = delete;

    // A given name is remembered; empty keeps the current one.
    void LoadConfiguration(const QString &fileName = {});
    // Writes the configuration file; a failure leaves the old file, is
    // logged under "Configuration" and told on stderr, and gives false.
    bool SaveConfiguration(const QString &fileName = {});

    TCameraConfigList &CameraConfigList() { return *m_cameraConfigList; }
    QString FileName() const { return m_fileName; }
    QScrollArea *ScrollBox() const { return m_scrollBox; }

    int Count() const { return int(m_items.size()); }
    TCameraForm *Items(int index) const;
    TCameraForm *FindByGUID(const QString &guid) const;
    TCameraForm *FindByRecordingFile(const QString &fileName) const;
    int IndexOf(const TCameraForm *form) const;

    void BuildViews();
    void Synchronize(TCameraConfigList &newList);
    TCameraForm *AddView(TCameraConfig *configuration, int position = -1);
    void DeleteView(int index);
    void StopView(int index);
    void Clear();
    void RenewRecordingFile(const QString &fileName);

    void SelectCamera(TfraCamera *view, int cameraId);
    int SelectedIndex() const;
    TCForm *SelectedHost() const;

    void SwitchCameras(bool on, bool all);
    void SetCameraMode(TCameraMode mode, bool all);
    // Every recording camera goes to Live View (its files are finished);
    // cameras that are off or live stay as they are.
    void EndRecordings();
    bool AllSwitchedOff() const;
    void DetachAll();
    void SetDiskLow(bool diskLow);
    void ToggleReplay();
    void SetReplayPosition(int position);
    void SetCompactHeader(bool compact);
    void SetModeChangedHandler(std::function<void(TfraCamera *, TCameraMode)> handler);

    // Relayed to the main window.
    std::function<void(TCameraFormList *, int index)> OnViewSelected;
    std::function<void(std::unique_ptr<TCameraEvent>)> OnCameraEvent;
    std::function<void(TfraCamera *, TCameraMode)> ModeChangedHandler() const { return m_onModeChanged; }

    // How long StopView waits for a view's connection; a test shortens it.
    int StopViewTimeoutMs = 5000;

private:
    void Log(const QString &title, const QString &text) const;
    void CameraEventRelay(std::unique_ptr<TCameraEvent> event);
    void FitScrollContent();
    void ApplyChange(TCameraConfig *live, TCameraConfig &changed);
    void SortByCameraID();

    QScrollArea *m_scrollBox;
    QWidget *m_content = nullptr; // the scroll box's content: parent of the host windows
    QString m_fileName;
    TLogHandler m_onLog;
    std::unique_ptr<TCameraConfigList> m_cameraConfigList;
    std::vector<std::unique_ptr<TCameraForm>> m_items;
    std::function<void(TfraCamera *, TCameraMode)> m_onModeChanged;
};
