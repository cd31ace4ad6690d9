/*
 * Holds camera events in memory, oldest first, each paired with its own XML fragment so that a
 * save only concatenates ready text. A store with a file name loads that file on construction and
 * writes it back on save and on destruction. An unreadable file is moved aside, and if the move
 * fails, saving is blocked. A change counter, compared with the count at the last save, tells
 * whether a save is due. Callers walk the records with a cursor through first, next, locate,
 * readCurrent and deleteCurrent. Ids come from a last-id counter that grows with each append and
 * is never lowered by deletes.
 */
#include "events/event_store.h"

#include "common/atomic_file.h"
#include "common/file_names.h"
#include "common/paths.h"
#include "config/xml_record.h"
#include "media/jpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

namespace {

const char *const kRootName = "CameraEvents";
const char *const kLastIdName = "LastId";

// Paths and locations are nearly always plain ASCII: copy those without a
// conversion (the store saves 50000 records on the main thread).
void appendEscaped(std::string &out, const QString &text)
{
    // Fast path: plain ASCII without markup is copied straight into space reserved in out. The
    // first character needing work cuts out back to its old length, and the whole text is then
    // escaped from its UTF-8 form.
    const QChar *chars = text.constData();
    const qsizetype n = text.size();
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(n));
    char *dst = out.data() + start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i].unicode();
        if (c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '\r') {
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            XmlRecord::appendEscapedText(out, utf8.constData(), utf8.constData() + utf8.size());
            return;
        }
        dst[i] = static_cast<char>(c);
    }
}

void appendInt(std::string &out, int32_t value)
{
    // 16 bytes hold the longest int32 text, -2147483648, which has eleven characters.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Shortest text that reads back to the same double, so date-times survive
// a save and load bit for bit.
void appendDouble(std::string &out, double value)
{
    // The shortest round-trip text of a double is at most 24 characters, so 32 bytes always
    // suffice.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendElement(std::string &out, const char *name, const QString &text)
{
    out += '<';
    out += name;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += name;
    out += '>';
}

// Wraps whatever append writes for value in an element called name, without escaping, so it suits
// numbers only.
template <typename Append, typename T>
void appendValueElement(std::string &out, const char *name, T value, Append append)
{
    out += '<';
    out += name;
    out += '>';
    append(out, value);
    out += "</";
    out += name;
    out += '>';
}

int32_t parseInt(const char *text, int32_t fallback)
{
    // Leading spaces and one plus sign are skipped because from_chars accepts neither. Any
    // unparsed rest, a trailing space included, or an out-of-range value gives fallback: "+42"
    // gives 42, while "42 " gives fallback.
    while (*text == ' ')
        ++text;
    if (*text == '+')
        ++text;
    int32_t value = 0;
    const char *end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    return (r.ec == std::errc() && r.ptr == end) ? value : fallback;
}

double parseDouble(const char *text, double fallback)
{
    // Same as parseInt, but without skipping a plus sign, so "+1.5" gives fallback.
    while (*text == ' ')
        ++text;
    double value = 0;
    const char *end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    return (r.ec == std::errc() && r.ptr == end) ? value : fallback;
}

// The store's records hold text and numbers only, each number in its
// shortest decimal form.
void writeField(std::string &out, const XmlField<CameraEvent> &field, const CameraEvent &e)
{
    // Fields of any other form are neither written nor read.
    switch (field.form) {
    case XmlForm::Text: appendElement(out, field.name, field.value<QString>(e)); break;
    case XmlForm::Int: appendValueElement(out, field.name, field.intValue(e), appendInt); break;
    case XmlForm::Double: appendValueElement(out, field.name, field.value<double>(e), appendDouble); break;
    default: break;
    }
}

void readField(const XmlField<CameraEvent> &field, const char *text, CameraEvent &e)
{
    switch (field.form) {
    case XmlForm::Text: field.value<QString>(e) = QString::fromUtf8(text); break;
    case XmlForm::Int: field.setInt(e, parseInt(text, field.fallback)); break;
    // An unreadable double becomes 0, while an int takes its field's own fallback.
    case XmlForm::Double: field.value<double>(e) = parseDouble(text, 0); break;
    default: break;
    }
}

} // namespace

// Only a store backed by a file deletes stills; an in-memory store leaves them. The limit is
// applied after loading, so loading trims nothing, and each later append removes at most one
// record.
EventStore::EventStore(int maxEvents, const QString &fileName) : m_fileName(fileName), m_ownsImages(!fileName.isEmpty())
{
    load();
    setMaxEvents(maxEvents);
}

// Saves any unsaved change; the result is not checked here.
EventStore::~EventStore() { save(); }

void EventStore::load()
{
    // With no file name, or no file yet, the store starts empty and has nothing to report.
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName))
        return;
    bool ok = false;
    QFile file(m_fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // A failed open or read leaves ok false and is handled below like unparsable content.
        if (file.error() == QFileDevice::NoError) {
            // An empty file holds nothing worth keeping.
            if (bytes.trimmed().isEmpty())
                return;
            readXml(bytes.constData(), static_cast<size_t>(bytes.size()), ok);
        }
        file.close();
    }
    if (ok)
        return;
    // An unreadable store is put aside instead of being overwritten by the
    // next save: it may be the operator's only record of past events.
    m_records.clear();
    m_lastId = 0;
    // The emptied store then has nothing from the old file. When the move fails, m_saveBlocked
    // keeps save from ever overwriting the original, and save returns m_loadReport as its error.
    const dataFiles::AsideFile aside = dataFiles::moveAside(m_fileName);
    if (!aside.name.isEmpty()) {
        m_asideFileName = aside.name;
        m_loadReport =
            QStringLiteral("The event store %1 could not be read; it was kept as %2.").arg(m_fileName, aside.name);
    } else {
        m_saveBlocked = true;
        m_loadReport = QStringLiteral("The event store %1 could not be read and could not be kept aside (%2); it "
                                      "will not be overwritten.")
                           .arg(m_fileName, aside.error);
    }
    // Marks the emptied store unsaved, so the next save writes a fresh file under the original
    // name.
    changed();
}

void EventStore::readXml(const char *data, size_t size, bool &ok)
{
    ok = false;
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps a text made only of blanks when it is an element's sole
    // content, so such a field reads back unchanged.
    if (!doc.load_buffer(data, size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8))
        return;
    const pugi::xml_node root = doc.document_element();
    // A well-formed document with another root element counts as unreadable.
    if (std::strcmp(root.name(), kRootName) != 0)
        return;
    int32_t storedLastId = 0;
    // Non-element nodes and unknown elements are skipped, and the LastId element may appear
    // anywhere among the records.
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        if (std::strcmp(node.name(), kLastIdName) == 0) {
            storedLastId = parseInt(node.child_value(), 0);
            continue;
        }
        if (std::strcmp(node.name(), CameraEvent::kElementName) != 0)
            continue;
        CameraEvent e;
        size_t next = 0;
        // Fields are matched by name through findXmlField and unknown ones are ignored; a field
        // missing from the file keeps the empty event's zero or empty value.
        for (pugi::xml_node f = node.first_child(); f; f = f.next_sibling()) {
            const XmlField<CameraEvent> *field = findXmlField(CameraEvent::xmlFields(), f.name(), next);
            if (field)
                readField(*field, f.child_value(), e);
        }
        // The fragment is rebuilt from the parsed event rather than copied, so the next save
        // writes every record in the current form.
        std::string xml = recordXml(e);
        m_records.push_back({std::move(e), std::move(xml)});
    }
    // Numbering continues after the highest number ever given, even when
    // the newest records were deleted before the last save.
    m_lastId = storedLastId;
    // locate's binary search depends on this flag: a single id not above its predecessor switches
    // locate to a linear scan.
    m_idsAscending = true;
    for (size_t i = 0; i < m_records.size(); ++i) {
        m_lastId = std::max(m_lastId, m_records[i].event.id);
        if (i > 0 && m_records[i].event.id <= m_records[i - 1].event.id)
            m_idsAscending = false;
    }
    // After loading, the cursor rests on the newest record.
    m_cursor = m_records.empty() ? 0 : m_records.size() - 1;
    ok = true;
}

std::string EventStore::recordXml(const CameraEvent &e)
{
    std::string out;
    out.reserve(400);
    out += '<';
    out += CameraEvent::kElementName;
    out += '>';
    for (const XmlField<CameraEvent> &field : CameraEvent::xmlFields())
        writeField(out, field, e);
    out += "</";
    out += CameraEvent::kElementName;
    out += '>';
    return out;
}

template <typename Sink> void EventStore::writeXml(Sink &&sink) const
{
    // Example output: <CameraEvents><LastId>7</LastId>, then each record's fragment, then the
    // closing tag followed by CRLF.
    std::string head = "<CameraEvents>";
    appendValueElement(head, kLastIdName, m_lastId, appendInt);
    sink(head);
    for (const Record &r : m_records)
        sink(r.xml);
    sink(std::string("</CameraEvents>\r\n"));
}

std::string EventStore::toXml() const
{
    // 64 bytes cover the head and tail: 14 for the opening tag, 8 + 9 for the LastId tags around
    // up to 11 characters, and 17 for the closing line, 59 in all.
    size_t size = 64;
    for (const Record &r : m_records)
        size += r.xml.size();
    std::string out;
    out.reserve(size);
    writeXml([&](const std::string &part) { out += part; });
    return out;
}

// save treats a blocked store as a failure, but needsSave reports no save due for it.
bool EventStore::needsSave() const { return !m_fileName.isEmpty() && !m_saveBlocked && m_changes != m_savedChanges; }

void EventStore::markSaved(uint64_t changes)
{
    // A late result of an older save must not hide a newer one.
    m_savedChanges = std::max(m_savedChanges, changes);
    // A successful save also clears the last error.
    m_lastSaveError.clear();
}

bool EventStore::save()
{
    // Nothing to save counts as success, even for a blocked store when nothing changed.
    if (m_fileName.isEmpty() || m_changes == m_savedChanges)
        return true;
    if (m_saveBlocked) {
        m_lastSaveError = m_loadReport;
        return false;
    }
    try {
        // Temporary file, flush, rename: a crash or a full disk mid-save
        // keeps the old file.
        AtomicFile file(m_fileName);
        if (!file.open()) {
            m_lastSaveError = file.errorString();
            return false;
        }
        // Written in blocks of about 1 MB: no second copy of a 20 MB store.
        constexpr size_t kBlock = 1 << 20;
        std::string block;
        // The extra 4096 bytes leave room for the part that pushes a block past 1 MB, so a block
        // usually fills without regrowing.
        block.reserve(kBlock + 4096);
        bool ok = true;
        const auto flush = [&] {
            // After a failed write, ok stays false and later blocks are skipped; the error is read
            // from the file at the check below.
            ok = ok && file.write(block);
            block.clear();
        };
        writeXml([&](const std::string &part) {
            block += part;
            if (block.size() >= kBlock)
                flush();
        });
        flush();
        if (!ok || !file.commit()) {
            m_lastSaveError = file.errorString();
            return false;
        }
        // The store counts as saved only after commit succeeds.
        markSaved(m_changes);
        return true;
    } catch (const std::exception &e) {
        m_lastSaveError = QStringLiteral("Cannot write %1: %2").arg(m_fileName, QString::fromUtf8(e.what()));
        return false;
    }
}

// The caller's event receives the new id, and the cursor moves to the new record. Trimming keeps
// the cursor there because trimOldest steps it back along with the shift: with a limit of 100, the
// 101st record drops the oldest and ends at index 99.
int32_t EventStore::append(CameraEvent &event)
{
    ++m_lastId;
    event.id = m_lastId;
    m_records.push_back({event, recordXml(event)});
    m_cursor = m_records.size() - 1;
    changed();
    if (static_cast<int>(m_records.size()) > m_maxEvents)
        trimOldest();
    return m_lastId;
}

void EventStore::trimOldest()
{
    // A still that cannot be deleted stays on disk; the record goes anyway.
    deleteStill(m_records.front().event.imageFile);
    // The cursor steps back to stay on the same record; a cursor already at 0 stays there and now
    // names what was the second record.
    m_records.pop_front();
    if (m_cursor > 0)
        --m_cursor;
    changed();
}

void EventStore::deleteStill(const QString &fileName)
{
    if (fileName.isEmpty() || !m_ownsImages)
        return;
    const QFileInfo still(fileName);
    // A dangling symbolic link still goes on to the check below; a name with neither a file nor a
    // link is ignored.
    if (!still.exists() && !still.isSymLink())
        return;
    const QString folder = m_imagesFolder.isEmpty() ? QString() : QFileInfo(m_imagesFolder).canonicalFilePath();
    const QString resolved = still.canonicalFilePath();
    // Both paths are canonical, so links are followed before the check, and a dangling link
    // resolves to nothing and is refused. The trailing slash stops a sibling folder such as
    // images2 from passing as images. An unset or missing images folder gives an empty path, so
    // nothing is deleted.
    if (!folder.isEmpty() && !resolved.isEmpty() && resolved.startsWith(paths::withTrailingSlash(folder))) {
        QFile::remove(fileName);
        return;
    }
    // Only the first refusal in this store's lifetime is reported. Without onReport nothing is
    // reported, and the flag stays unset.
    if (m_refusalReported || !onReport)
        return;
    m_refusalReported = true;
    onReport(QStringLiteral("The still %1 of a removed event lies outside the images folder %2 and was left alone; "
                            "further such stills are left alone without a record.")
                 .arg(fileName, m_imagesFolder));
}

// Counts out of range are pulled into kMinEvents to kMaxEvents rather than rejected.
void EventStore::setMaxEvents(int count) { m_maxEvents = std::clamp(count, kMinEvents, kMaxEvents); }

bool EventStore::locate(int32_t id)
{
    // With ascending ids, lower_bound finds the first id not below the target. On a miss the
    // cursor stays where it was.
    if (m_idsAscending) {
        const auto it = std::lower_bound(
            m_records.begin(), m_records.end(), id, [](const Record &r, int32_t v) { return r.event.id < v; });
        if (it == m_records.end() || it->event.id != id)
            return false;
        m_cursor = static_cast<size_t>(it - m_records.begin());
        return true;
    }
    const auto it =
        std::find_if(m_records.begin(), m_records.end(), [id](const Record &r) { return r.event.id == id; });
    if (it == m_records.end())
        return false;
    m_cursor = static_cast<size_t>(it - m_records.begin());
    return true;
}

const CameraEvent &EventStore::readCurrent()
{
    // An empty store yields a synthesized event: the current time, CameraSwitchedOff, -1 as frame
    // number and camera id, and every other field zero or empty.
    if (m_records.empty()) {
        m_current = CameraEvent();
        m_current.dateTime = eventTime::toDays(QDateTime::currentDateTime());
        m_current.eventType = CameraEventType::CameraSwitchedOff;
        m_current.frameNumber = -1;
        m_current.cameraId = -1;
        return m_current;
    }
    // A cursor past the end reads the last record. The returned reference holds only until the
    // next call, which overwrites m_current.
    m_current = m_records[std::min(m_cursor, m_records.size() - 1)].event;
    return m_current;
}

void EventStore::first() { m_cursor = 0; }

void EventStore::next()
{
    // The cursor stops one past the end, the position that ends a walk.
    if (m_cursor < m_records.size())
        ++m_cursor;
}

void EventStore::deleteCurrent()
{
    // At or past the end nothing happens. Otherwise the cursor keeps its index, which then names
    // the following record; the still is not deleted.
    if (m_cursor >= m_records.size())
        return;
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(m_cursor));
    changed();
}

int EventStore::deleteIds(
    const std::unordered_set<int32_t> &ids, const std::function<void(const CameraEvent &)> &removing)
{
    // removing sees each matching record before the erase, so it can still act on the event.
    // Afterwards the cursor returns to the first record.
    const auto gone = std::remove_if(m_records.begin(), m_records.end(), [&](const Record &record) {
        if (!ids.count(record.event.id))
            return false;
        if (removing)
            removing(record.event);
        return true;
    });
    const auto count = static_cast<int>(m_records.end() - gone);
    m_records.erase(gone, m_records.end());
    m_cursor = 0;
    if (count > 0)
        changed();
    return count;
}

void EventStore::clear()
{
    // A change is counted only when records existed. m_lastId is kept, so the ids of later appends
    // carry on from the old count.
    if (!m_records.empty())
        changed();
    m_records.clear();
    m_cursor = 0;
}
