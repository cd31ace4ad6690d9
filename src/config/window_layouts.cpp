/*
 * Stores named window layouts in their own XML file. Each layout holds a name, the events window's
 * place and one place per camera window, and each record is described by a static field table that
 * both writeFields and readFields walk. loadLayouts moves an unreadable or foreign file aside
 * instead of letting it be overwritten. saveLayouts retries that move before writing and reports
 * any failure. Layout names are trimmed and matched without regard to letter case, and adding or
 * renaming onto a taken name drops the other layout.
 */
#include "config/window_layouts.h"

#include "common/atomic_file.h"

#include <QFileInfo>

#include <array>

// ---- one window's place ----

WindowPosition::WindowPosition(const char *elementName) : m_elementName(elementName)
{
    // The events window has no camera, so a place made for its element takes the fixed events id;
    // any other element keeps its default id.
    if (QLatin1String(elementName) == QLatin1String(kEventsWindowElement))
        id = kEventsWindowId;
}

void WindowPosition::setRect(const QRect &rect)
{
    left = rect.left();
    top = rect.top();
    width = rect.width();
    height = rect.height();
}

XmlFields<WindowPosition> WindowPosition::xmlFields()
{
    using F = XmlField<WindowPosition>;
    // One static table drives both writing and reading, so a field added here is written and read
    // alike.
    static constexpr std::array kFields{
        F::integer("ID", &WindowPosition::id, -1),
        F::integer("Left", &WindowPosition::left, -1),
        F::integer("Top", &WindowPosition::top, -1),
        F::integer("Height", &WindowPosition::height, -1),
        F::integer("Width", &WindowPosition::width, -1),
        F::boolean("Visible", &WindowPosition::visible),
    };
    return kFields;
}

// The element name comes from the constructor, so the same record type writes either the events
// window element or a camera element.
pugi::xml_node WindowPosition::getAsXml() { return writeFields(m_elementName, *this, xmlFields()); }

void WindowPosition::setAsXml(pugi::xml_node element) { readFields(element, m_elementName, *this, xmlFields()); }

// ---- one layout ----

WindowLayout::WindowLayout() = default;

XmlFields<WindowLayout> WindowLayout::xmlFields()
{
    using F = XmlField<WindowLayout>;
    static constexpr std::array kFields{
        F::text("LayoutName", &WindowLayout::layoutName),
        F::record<&WindowLayout::m_eventsWindow>(WindowPosition::kEventsWindowElement),
        F::items(WindowPosition::kCameraElement),
    };
    return kFields;
}

WindowPosition *WindowLayout::addPosition(int32_t cameraId, const QRect &rect)
{
    // There is no check for an existing place with this id: a second one is appended, and
    // findPosition keeps returning the first.
    auto *position = new WindowPosition;
    position->id = cameraId;
    position->setRect(rect);
    addItem(position);
    return position;
}

WindowPosition *WindowLayout::findPosition(int32_t cameraId) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (at(i)->id == cameraId)
            return at(i);
    return nullptr;
}

pugi::xml_node WindowLayout::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void WindowLayout::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}

// ---- the list and its file ----

WindowLayoutList::WindowLayoutList(QString filePath) : m_filePath(std::move(filePath)) { }

XmlFields<WindowLayoutList> WindowLayoutList::xmlFields()
{
    using F = XmlField<WindowLayoutList>;
    static constexpr std::array kFields{
        F::items(WindowLayout::kElementName),
    };
    return kFields;
}

pugi::xml_node WindowLayoutList::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void WindowLayoutList::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}

QString WindowLayoutList::keepUnreadable()
{
    const dataFiles::AsideFile aside = dataFiles::moveAside(m_filePath);
    // An empty aside name means the move failed. The flag then stays set, and saveLayouts refuses
    // to overwrite the file.
    m_pendingKeep = aside.name.isEmpty();
    if (!m_pendingKeep)
        return QStringLiteral("The window layouts file %1 could not be read; it was kept as %2 and no layouts are "
                              "offered.")
            .arg(m_filePath, aside.name);
    return QStringLiteral("The window layouts file %1 could not be read and could not be kept aside (%2); it will "
                          "not be overwritten.")
        .arg(m_filePath, aside.error);
}

QString WindowLayoutList::loadLayouts()
{
    // Reset so that only this load's outcome decides whether saving must first move the file
    // aside.
    m_pendingKeep = false;
    const XmlLoadResult result = loadFromFile(m_filePath);
    if (result == XmlLoadResult::Missing)
        return {};
    // A well-formed file without our root is someone else's data: keep it too.
    if (result == XmlLoadResult::Loaded && recordElement(xmlDocument().document_element(), kElementName))
        return {};
    // Layouts read so far are dropped, so nothing from a bad or foreign file is offered.
    clearItems();
    return keepUnreadable();
}

bool WindowLayoutList::saveLayouts()
{
    m_lastSaveError.clear();
    // Retried only when the earlier move failed and the file is still there; a successful retry
    // clears the flag and lets the save go ahead.
    if (m_pendingKeep && QFileInfo::exists(m_filePath)) {
        keepUnreadable();
        if (m_pendingKeep)
            m_lastSaveError = QStringLiteral("The unreadable window layouts file %1 could not be kept aside; it is "
                                             "not overwritten")
                                  .arg(m_filePath);
    }
    if (m_lastSaveError.isEmpty()) {
        try {
            saveToFile(m_filePath);
            return true;
        } catch (const std::exception &e) {
            // Any standard exception from saveToFile becomes the reported message instead of
            // escaping.
            m_lastSaveError = QString::fromUtf8(e.what());
        }
    }
    // The layouts stay in memory for this run; the operator learns why they
    // will be gone at the next start.
    dataFiles::reportToStandardError(m_lastSaveError);
    if (onReport)
        onReport(m_lastSaveError);
    return false;
}

WindowLayout *WindowLayoutList::findLayout(const QString &name) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (at(i)->layoutName.compare(name, Qt::CaseInsensitive) == 0)
            return at(i);
    return nullptr;
}

WindowLayout *WindowLayoutList::addLayout(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    // The old layout with the same name, in any letter case, is removed and the new one appended,
    // so a replaced layout moves to the end of the list.
    if (WindowLayout *existing = findLayout(trimmed))
        removeItem(existing);
    auto *layout = new WindowLayout;
    layout->layoutName = trimmed;
    addItem(layout);
    return layout;
}

bool WindowLayoutList::renameLayout(WindowLayout *layout, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!layout || trimmed.isEmpty() || indexOfItem(layout) < 0)
        return false;
    // When only the letter case changes, e.g. "day" to "Day", nothing is removed and the name is
    // just recapitalised; otherwise a different layout that already uses the new name is removed.
    if (layout->layoutName.compare(trimmed, Qt::CaseInsensitive) != 0)
        if (WindowLayout *other = findLayout(trimmed); other && other != layout)
            removeItem(other);
    layout->layoutName = trimmed;
    return true;
}
