#pragma once
// Named window layouts: where every camera's host window stood (matched to
// the camera by its ID, not by the camera itself) and whether and where the
// events window was open. All layouts live in one file, "WindowLayouts.xml",
// in the folder the list is given (the process's current directory).

#include "config/xml_record.h"

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

// One window's place. Camera positions carry the camera's ID; the events
// window's carries -1 and whether the window was open.
class WindowPosition : public XmlRecord {
public:
    static constexpr const char *kCameraElement = "WindowPosition";
    static constexpr const char *kEventsWindowElement = "EventWindowPosition";
    static constexpr int32_t kEventsWindowId = -1;

    // elementName: kCameraElement or kEventsWindowElement, for the record's life.
    explicit WindowPosition(const char *elementName = kCameraElement);

    const char *elementName() const { return m_elementName; }
    QRect rect() const { return {left, top, width, height}; }
    void setRect(const QRect &rect);

    int32_t id = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t height = 0;
    int32_t width = 0;
    bool visible = false; // the events window only: it was open

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<WindowPosition> xmlFields();

    const char *m_elementName;
};

// One named layout: the events window's place, then one place per camera in
// the order they were saved.
class WindowLayout : public TypedXmlRecordList<WindowPosition> {
public:
    static constexpr const char *kElementName = "WindowLayout";

    WindowLayout();

    QString layoutName;
    WindowPosition &eventsWindow() { return m_eventsWindow; }
    const WindowPosition &eventsWindow() const { return m_eventsWindow; }
    // Appends a camera's place.
    WindowPosition *addPosition(int32_t cameraId, const QRect &rect);
    WindowPosition *positionAt(int index) const { return at(index); }
    // The first camera place with this ID, or none.
    WindowPosition *findPosition(int32_t cameraId) const;

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<WindowLayout> xmlFields();

    WindowPosition m_eventsWindow{WindowPosition::kEventsWindowElement};
};

class WindowLayoutList : public TypedXmlRecordList<WindowLayout> {
public:
    static constexpr const char *kElementName = "WindowLayouts";
    static constexpr const char *kFileName = "WindowLayouts.xml";

    // filePath: where the layouts are read from and written to.
    explicit WindowLayoutList(QString filePath);

    const QString &filePath() const { return m_filePath; }

    // Reads the file when it exists. A file that exists and cannot be read
    // is moved aside (name + ".unreadable-" + time stamp) so the next save
    // cannot destroy it; the list is then empty. Gives one line for the log
    // when that happened, else empty.
    QString loadLayouts();
    // Writes the whole list atomically. A failure leaves the old file and
    // the list changed in memory only; it is told through onReport and on
    // standard error, and gives false.
    bool saveLayouts();
    // Why the last save failed; empty after a save that worked.
    const QString &lastSaveError() const { return m_lastSaveError; }
    std::function<void(const QString &)> onReport;

    // The first layout whose name equals name without regard to case, or none.
    WindowLayout *findLayout(const QString &name) const;
    WindowLayout *layouts(int index) const { return at(index); }
    int indexOfLayout(const WindowLayout *layout) const { return indexOfItem(layout); }

    // A new, empty layout under the trimmed name, at the end of the list; a
    // layout of that name in any case is replaced. None for a blank name.
    WindowLayout *addLayout(const QString &name);
    // Gives the layout the trimmed name; another layout of that name in
    // another case is replaced, the layout's own name may change its case.
    // A blank name changes nothing and gives false.
    bool renameLayout(WindowLayout *layout, const QString &name);
    void removeLayout(WindowLayout *layout) { removeItem(layout); }

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    QString keepUnreadable();
    static XmlFields<WindowLayoutList> xmlFields();

    QString m_filePath;
    QString m_lastSaveError;
    // Set while an unreadable file still waits to be moved aside.
    bool m_pendingKeep = false;
};
