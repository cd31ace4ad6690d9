/*
 * Records camera events, each optionally with a JPEG still written under a name built from its
 * location and time. It also keeps them in a capped store that is saved as one XML file. Each
 * record keeps its own XML text from the moment it is appended or loaded, so a save only
 * concatenates those texts after a LastId header and streams them in blocks through an atomic
 * file. Loading parses the file with pugixml, builds each record's text again from the parsed
 * fields, and recomputes the id counter and the flag that lets Locate search by halves. A change
 * counter, compared with the counter of the last save, tells Save and any outside writer whether
 * there is anything to write.
 */
#include "events/vs_uCameraEvent.h"

#include "app/vs_uUtils.h"
#include "camera/uJpegImage.h"
#include "common/atomic_file.h"
#include "config/Network_uXmlData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

namespace {

// Day zero of the day count: midnight on this date is 0.0, and noon on 1 January 1900 is 2.5.
const QDate kDayZero(1899, 12, 30);
// A double, so dividing milliseconds by it gives a fractional day.
constexpr double kMsecsPerDay = 86400000.0;
// The encoder's usual default; stills are previews, not evidence copies.
constexpr int kStillQuality = 75;

// Writing and reading both use these names, so renaming one makes existing files unreadable.
const char *const kRootName = "CameraEvents";
const char *const kRecordName = "CameraEvent";
const char *const kLastIdName = "LastId";

// Paths and locations are nearly always plain ASCII: copy those without a
// conversion (the store saves 50000 records on the main thread).
void appendEscaped(std::string &out, const QString &text)
{
    const QChar *chars = text.constData();
    const qsizetype n = text.size();
    const size_t start = out.size();
    // Grows the string by one byte per character up front; the fast path then fills it in place.
    out.resize(start + static_cast<size_t>(n));
    char *dst = out.data() + start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i].unicode();
        // Any non-ASCII or markup character sends the whole text through the UTF-8 escaping path.
        // For "Café", the fast path copies "Caf", then hits 'é' and starts over.
        if (c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '\r') {
            // Drops the bytes already copied, so the escaped text starts at the original end of
            // out.
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            TXmlData::AppendEscapedText(out, utf8.constData(), utf8.constData() + utf8.size());
            return;
        }
        dst[i] = static_cast<char>(c);
    }
}

void appendInt(std::string &out, int32_t value)
{
    // Sixteen bytes hold the longest int32 text, "-2147483648" (11 characters).
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Shortest text that reads back to the same double, so date-times survive
// a save and load bit for bit.
void appendDouble(std::string &out, double value)
{
    // Thirty-two bytes hold the longest shortest-form double text.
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

// One wrapper serves both appendInt and appendDouble, chosen by the caller.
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
    // std::from_chars accepts neither leading blanks nor '+', so both are stepped over first.
    while (*text == ' ')
        ++text;
    if (*text == '+')
        ++text;
    int32_t value = 0;
    const char *end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    // The whole rest of the text must be the number. " +12" gives 12, while "12x", "", "12 " and
    // an out-of-range "99999999999" all give the fallback.
    return (r.ec == std::errc() && r.ptr == end) ? value : fallback;
}

double parseDouble(const char *text, double fallback)
{
    while (*text == ' ')
        ++text;
    double value = 0;
    const char *end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    // Same rule as parseInt: a partial parse or an out-of-range value yields the fallback.
    return (r.ec == std::errc() && r.ptr == end) ? value : fallback;
}

// Same naming as the configuration file's: name + ".unreadable-" + stamp.
QString availableAsideName(const QString &fileName)
{
    // The stamp has one-second resolution, so several set-asides in one second need the numbered
    // suffix below.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = fileName + QStringLiteral(".unreadable-") + stamp;
    // Tries <stamp>, then <stamp>-2, <stamp>-3, … until no file by that name exists.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = fileName + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return aside;
}

} // namespace

QString CameraEventTypeText(TCameraEventType type)
{
    switch (type) {
    case TCameraEventType::CameraSwitchedOn: return QStringLiteral("Camera Switched On");
    case TCameraEventType::CameraSwitchedOff: return QStringLiteral("Camera Switched Off");
    case TCameraEventType::ContinuousRecordingSwitchedOn: return QStringLiteral("Continuous Recording Switched On");
    case TCameraEventType::ContinuousRecordingSwitchedOff: return QStringLiteral("Continuous Recording Switched Off");
    case TCameraEventType::MotionRecordingSwitchedOn: return QStringLiteral("Motion Recording Switched On");
    case TCameraEventType::MotionRecordingSwitchedOff: return QStringLiteral("Motion Recording Switched Off");
    case TCameraEventType::MotionDetected: return QStringLiteral("Motion Detected");
    case TCameraEventType::CameraReconnectionAttempted: return QStringLiteral("Camera Reconnection Attempted");
    }
    // Reached by integer values that match no enumerator, for instance those read from a file.
    return {};
}

namespace vs {

double DateTimeToDays(const QDateTime &localTime)
{
    // Converts first, so a UTC date-time is counted in local wall-clock time.
    const QDateTime local = localTime.toLocalTime();
    return static_cast<double>(kDayZero.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / kMsecsPerDay;
}

QDateTime DaysToDateTime(double days)
{
    // NaN and infinity map to midnight of day zero rather than to an invalid date-time.
    if (!std::isfinite(days))
        return QDateTime(kDayZero, QTime(0, 0));
    // Uses floor, not truncation, so -0.25 gives day -1 at 18:00 (29 December 1899).
    double whole = std::floor(days);
    auto msecs = static_cast<int64_t>(std::llround((days - whole) * kMsecsPerDay));
    // Rounding can reach a full day: a fraction of 0.9999999999 rounds to 86400000 ms, which QTime
    // cannot hold, so it becomes midnight of the next day.
    if (msecs >= static_cast<int64_t>(kMsecsPerDay)) {
        whole += 1;
        msecs = 0;
    }
    return QDateTime(kDayZero.addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

} // namespace vs

TCameraEvent::TCameraEvent(TCameraEventType eventType, const QString &imagesFolder, const QString &cameraLocation,
                           int32_t cameraId, int32_t frameNumber, double frameRate, const QString &videoFile,
                           const QImage &picture, const QDateTime &at)
    : EventType(eventType), FrameNumber(frameNumber), VideoFile(videoFile), CameraID(cameraId),
      CameraLocation(cameraLocation)
{
    // One reading of the clock for the record and the still's name, so the
    // name cannot carry the previous day's date just after midnight.
    const QDateTime now = at.isValid() ? at.toLocalTime() : QDateTime::currentDateTime();
    DateTime = vs::DateTimeToDays(now);
    // For example, frame 250 at 25 fps gives 10 s. A rate of 1 or less gives 0, which also avoids
    // dividing by zero.
    PositionSec = frameRate > 1 ? frameNumber / frameRate : 0;

    // Without a picture, ImageFile stays empty and nothing touches the disk.
    if (picture.isNull())
        return;
    // A folder typed without its trailing delimiter must not glue the
    // folder's name onto the still's.
    const QString folderPath = imagesFolder.isEmpty() ? imagesFolder : vs::IncludePathDelimiter(imagesFolder);
    // This name only locates the folder to create; WriteNewStill picks the final name.
    const QString firstName = StillImageFileName(folderPath, cameraLocation, now);
    const QDir folder(QFileInfo(firstName).absolutePath());
    // QDir::mkdir creates just the last level, so a missing parent makes this throw.
    if (!folder.exists() && !QDir().mkdir(folder.absolutePath()))
        throw ECameraEventError("Cannot create folder " + folder.absolutePath().toStdString());
    // Encoding comes before any file is created, so a failed encode leaves no empty still behind.
    const QByteArray jpeg = JpegEncode(picture, kStillQuality);
    if (jpeg.isEmpty())
        throw ECameraEventError("Cannot encode the still image " + firstName.toStdString());
    ImageFile = WriteNewStill(folderPath, cameraLocation, now, jpeg);
}

QString TCameraEvent::WriteNewStill(const QString &imagesFolder, const QString &cameraLocation,
                                    const QDateTime &at, const QByteArray &jpeg)
{
    // Two cameras with one location, or two events of one camera within a
    // second, would share a name, and trimming one event would delete the
    // other's still. Creating the file exclusively takes the next free
    // second instead, as recordings do, so the name keeps its form.
    constexpr int kMaxNameProbes = 3600;
    // The 3600 probes give one hour of candidate seconds, starting at `at`.
    QDateTime stamp = at;
    for (int probe = 0; probe < kMaxNameProbes; ++probe, stamp = stamp.addSecs(1)) {
        const QString fileName = StillImageFileName(imagesFolder, cameraLocation, stamp);
        QFile file(fileName);
        // NewOnly makes the open fail rather than reuse an existing name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // QFileInfo::exists follows links, so a dangling symlink is checked apart. Both cases
            // move on to the next second, and any other open failure throws.
            if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
                continue;
            throw ECameraEventError("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
        }
        // A short write counts as failure, as does a failed flush.
        const bool written = file.write(jpeg) == jpeg.size() && file.flush();
        // The error text is taken before close, which may report an error of its own.
        const QString why = file.errorString();
        file.close();
        // Also catches an error raised by close itself.
        if (!written || file.error() != QFileDevice::NoError) {
            // Half a still is worse than none: the event keeps no image.
            QFile::remove(fileName);
            throw ECameraEventError("Cannot write " + fileName.toStdString() + ": " + why.toStdString());
        }
        return fileName;
    }
    // The location is cut to 80 characters to keep the message short.
    throw ECameraEventError("Cannot write a still image for " + cameraLocation.left(80).toStdString() + " into " +
                            imagesFolder.toStdString() + ": no free file name");
}

void TCameraEvent::Assign(const TCameraEvent &other)
{
    // Copies every field, then puts this object's id back.
    const int32_t keepId = id;
    *this = other;
    id = keepId;
}

QString TCameraEvent::StillImageFileName(const QString &imagesFolder, const QString &cameraLocation,
                                         const QDateTime &at)
{
    // For example, 9:05:07 ends the name in "09;05;07.jpg". Semicolons stand where colons cannot
    // appear in Windows file names.
    const QDate d = at.date();
    const QTime t = at.time();
    return imagesFolder + vs::SafeFileNamePart(cameraLocation) +
           QString::asprintf("_%4.04d;%2.02d;%2.02d %2.02d;%2.02d;%2.02d.jpg", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

// ---------------------------------------------------------------------------

TCameraEventList::TCameraEventList(int maxEvents, const QString &fileName)
    : m_fileName(fileName), m_ownsImages(!fileName.isEmpty())
{
    // Loading comes first. SetMaxEvents only clamps, so a loaded store above the limit keeps its
    // records, and each later Append trims just one.
    Load();
    SetMaxEvents(maxEvents);
}

// The result of this save is discarded; LastSaveError is never seen.
TCameraEventList::~TCameraEventList() { Save(); }

void TCameraEventList::Load()
{
    // A missing file gives an empty store with no report.
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName))
        return;
    // Stays false when the file cannot be opened or read, which sends it down the set-aside path.
    bool ok = false;
    QFile file(m_fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            // An empty file holds nothing worth keeping.
            if (bytes.trimmed().isEmpty())
                return;
            ReadXml(bytes.constData(), static_cast<size_t>(bytes.size()), ok);
        }
        file.close();
    }
    if (ok)
        return;
    // An unreadable store is put aside instead of being overwritten by the
    // next save: it may be the operator's only record of past events.
    m_records.clear();
    m_lastId = 0;
    const QString aside = availableAsideName(m_fileName);
    QFile unreadable(m_fileName);
    if (unreadable.rename(aside)) {
        m_asideFileName = aside;
        m_loadReport = QStringLiteral("The event store %1 could not be read; it was kept as %2.").arg(m_fileName, aside);
    } else {
        // With m_saveBlocked set, NeedsSave stays false and Save returns false with the load
        // report.
        m_saveBlocked = true;
        m_loadReport = QStringLiteral("The event store %1 could not be read and could not be kept aside (%2); it "
                                      "will not be overwritten.")
                           .arg(m_fileName, unreadable.errorString());
    }
    // Counts as a change, so the next save writes a fresh file in place of the one put aside.
    Changed();
}

void TCameraEventList::ReadXml(const char *data, size_t size, bool &ok)
{
    ok = false;
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps a whitespace-only element text, so a location of just blanks
    // reads back as it was saved.
    if (!doc.load_buffer(data, size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8))
        return;
    const pugi::xml_node root = doc.document_element();
    // Any other root element makes the whole file unreadable.
    if (std::strcmp(root.name(), kRootName) != 0)
        return;
    int32_t storedLastId = 0;
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        if (std::strcmp(node.name(), kLastIdName) == 0) {
            // A malformed LastId reads as 0; the record ids below still raise m_lastId.
            storedLastId = parseInt(node.child_value(), 0);
            continue;
        }
        if (std::strcmp(node.name(), kRecordName) != 0)
            continue;
        TCameraEvent e;
        // Unknown child elements are ignored, and a missing one leaves its field at the default.
        for (pugi::xml_node f = node.first_child(); f; f = f.next_sibling()) {
            const char *name = f.name();
            const char *value = f.child_value();
            if (!std::strcmp(name, "DateTime")) e.DateTime = parseDouble(value, 0);
            else if (!std::strcmp(name, "id")) e.id = parseInt(value, 0);
            else if (!std::strcmp(name, "EventType")) e.EventType = static_cast<TCameraEventType>(parseInt(value, 0));
            else if (!std::strcmp(name, "VideoFile")) e.VideoFile = QString::fromUtf8(value);
            else if (!std::strcmp(name, "ImageFile")) e.ImageFile = QString::fromUtf8(value);
            else if (!std::strcmp(name, "FrameNumber")) e.FrameNumber = parseInt(value, 0);
            else if (!std::strcmp(name, "PositionSec")) e.PositionSec = parseDouble(value, 0);
            else if (!std::strcmp(name, "CameraID")) e.CameraID = parseInt(value, 0);
            else if (!std::strcmp(name, "CameraLocation")) e.CameraLocation = QString::fromUtf8(value);
        }
        // The record's text is rebuilt from the parsed fields, so the next save writes it in the
        // canonical form.
        std::string xml = RecordXml(e);
        m_records.push_back({std::move(e), std::move(xml)});
    }
    // Numbering continues after the highest number ever given, even when
    // the newest records were deleted before the last save.
    m_lastId = storedLastId;
    m_idsAscending = true;
    for (size_t i = 0; i < m_records.size(); ++i) {
        m_lastId = std::max(m_lastId, m_records[i].event.id);
        if (i > 0 && m_records[i].event.id <= m_records[i - 1].event.id)
            m_idsAscending = false;
    }
    // The cursor starts on the newest record, or at 0 when the store is empty.
    m_cursor = m_records.empty() ? 0 : m_records.size() - 1;
    ok = true;
}

std::string TCameraEventList::RecordXml(const TCameraEvent &e)
{
    std::string out;
    // The reserve covers a typical record, so one allocation is usually enough.
    out.reserve(400);
    out += "<CameraEvent>";
    appendValueElement(out, "DateTime", e.DateTime, appendDouble);
    appendValueElement(out, "id", e.id, appendInt);
    appendValueElement(out, "EventType", static_cast<int32_t>(e.EventType), appendInt);
    appendElement(out, "VideoFile", e.VideoFile);
    appendElement(out, "ImageFile", e.ImageFile);
    appendValueElement(out, "FrameNumber", e.FrameNumber, appendInt);
    appendValueElement(out, "PositionSec", e.PositionSec, appendDouble);
    appendValueElement(out, "CameraID", e.CameraID, appendInt);
    appendElement(out, "CameraLocation", e.CameraLocation);
    out += "</CameraEvent>";
    return out;
}

template <typename Sink>
void TCameraEventList::WriteXml(Sink &&sink) const
{
    std::string head = "<CameraEvents>";
    // LastId comes first, ahead of all records.
    appendValueElement(head, kLastIdName, m_lastId, appendInt);
    sink(head);
    for (const TRecord &r : m_records)
        sink(r.xml);
    sink(std::string("</CameraEvents>\r\n"));
}

std::string TCameraEventList::ToXml() const
{
    // The 64 bytes cover the head and tail: at most 42 for
    // "<CameraEvents><LastId>-2147483648</LastId>" and 17 for the closing tag.
    size_t size = 64;
    for (const TRecord &r : m_records)
        size += r.xml.size();
    std::string out;
    out.reserve(size);
    WriteXml([&](const std::string &part) { out += part; });
    return out;
}

bool TCameraEventList::NeedsSave() const
{
    // A blocked store never reports a need to save, so a writer thread leaves its file alone.
    return !m_fileName.isEmpty() && !m_saveBlocked && m_changes != m_savedChanges;
}

void TCameraEventList::MarkSaved(uint64_t changes)
{
    // A late result of an older save must not hide a newer one.
    m_savedChanges = std::max(m_savedChanges, changes);
    m_lastSaveError.clear();
}

bool TCameraEventList::Save()
{
    // Nothing changed means success without touching the file, even for a blocked store.
    if (m_fileName.isEmpty() || m_changes == m_savedChanges)
        return true;
    if (m_saveBlocked) {
        m_lastSaveError = m_loadReport;
        return false;
    }
    try {
        // Temporary file, flush, rename: a crash or a full disk mid-save
        // keeps the old file.
        vs::AtomicFile file(m_fileName);
        if (!file.open()) {
            m_lastSaveError = file.errorString();
            return false;
        }
        // Written in blocks of about 1 MB: no second copy of a 20 MB store.
        constexpr size_t kBlock = 1 << 20;
        std::string block;
        // The extra 4096 bytes leave room for the part that pushes a block past 1 MB; records are
        // about 400 bytes.
        block.reserve(kBlock + 4096);
        bool ok = true;
        const auto flush = [&] {
            // After a failed write, ok is false and short-circuits every later write.
            ok = ok && file.write(block);
            block.clear();
        };
        WriteXml([&](const std::string &part) {
            block += part;
            if (block.size() >= kBlock)
                flush();
        });
        flush();
        // Commit happens only when every block was written.
        if (!ok || !file.commit()) {
            m_lastSaveError = file.errorString();
            return false;
        }
        // Marks the counter of this save, since Changed may run again later.
        MarkSaved(m_changes);
        return true;
    } catch (const std::exception &e) {
        m_lastSaveError = QStringLiteral("Cannot write %1: %2").arg(m_fileName, QString::fromUtf8(e.what()));
        return false;
    }
}

int32_t TCameraEventList::Append(TCameraEvent &event)
{
    // Ids come from the counter, not from the record count, so they never repeat after deletes or
    // trims.
    ++m_lastId;
    event.id = m_lastId;
    // The text is built after the id is set, so the saved record carries it.
    m_records.push_back({event, RecordXml(event)});
    m_cursor = m_records.size() - 1;
    Changed();
    // Removes at most one record per append.
    if (static_cast<int>(m_records.size()) > m_maxEvents)
        TrimOldest();
    return m_lastId;
}

void TCameraEventList::TrimOldest()
{
    // A still that cannot be deleted stays on disk; the record goes anyway.
    if (m_ownsImages)
        DeleteStill(m_records.front().event.ImageFile);
    m_records.pop_front();
    // Shifts the cursor with the front removal so it stays on the same record; a cursor at 0 stays
    // at 0.
    if (m_cursor > 0)
        --m_cursor;
    Changed();
}

void TCameraEventList::DeleteStill(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    const QFileInfo still(fileName);
    // A dangling symlink still goes on to the folder check.
    if (!still.exists() && !still.isSymLink())
        return;
    // canonicalFilePath resolves links and "..". It is empty for a folder that does not exist,
    // which refuses every deletion.
    const QString folder = m_imagesFolder.isEmpty() ? QString() : QFileInfo(m_imagesFolder).canonicalFilePath();
    const QString resolved = still.canonicalFilePath();
    // Compares with the trailing delimiter, so "/img2/a.jpg" does not count as lying inside
    // "/img". A dangling link resolves to empty and is refused.
    if (!folder.isEmpty() && !resolved.isEmpty() && resolved.startsWith(vs::IncludePathDelimiter(folder))) {
        QFile::remove(fileName);
        return;
    }
    // Reported only once for the whole life of the store.
    if (m_refusalReported || !OnReport)
        return;
    m_refusalReported = true;
    OnReport(QStringLiteral("The still %1 of a trimmed event lies outside the images folder %2 and was left alone; "
                            "further such stills are left alone without a record.")
                 .arg(fileName, m_imagesFolder));
}

void TCameraEventList::SetMaxEvents(int count)
{
    // For example, 10 becomes 100 and 60000 becomes 50000; records already held are not trimmed
    // here.
    m_maxEvents = std::clamp(count, kMinEvents, kMaxEvents);
}

bool TCameraEventList::Locate(int32_t id)
{
    // Append always uses an id above all others, and deletes keep the order, so once true this
    // flag stays true.
    if (m_idsAscending) {
        const auto it = std::lower_bound(m_records.begin(), m_records.end(), id,
                                         [](const TRecord &r, int32_t v) { return r.event.id < v; });
        if (it == m_records.end() || it->event.id != id)
            return false;
        m_cursor = static_cast<size_t>(it - m_records.begin());
        return true;
    }
    // When ids are out of order, the search goes record by record.
    const auto it = std::find_if(m_records.begin(), m_records.end(), [id](const TRecord &r) { return r.event.id == id; });
    if (it == m_records.end())
        return false;
    m_cursor = static_cast<size_t>(it - m_records.begin());
    return true;
}

const TCameraEvent &TCameraEventList::ReadCurrent()
{
    // The placeholder for an empty store has frame -1 and camera -1.
    if (m_records.empty()) {
        m_current = TCameraEvent();
        m_current.DateTime = vs::DateTimeToDays(QDateTime::currentDateTime());
        m_current.EventType = TCameraEventType::CameraSwitchedOff;
        m_current.FrameNumber = -1;
        m_current.CameraID = -1;
        return m_current;
    }
    // A cursor past the end reads the last record. The returned reference is overwritten by the
    // next call.
    m_current = m_records[std::min(m_cursor, m_records.size() - 1)].event;
    return m_current;
}

void TCameraEventList::First() { m_cursor = 0; }

void TCameraEventList::Next()
{
    // Stops at size(), the position Eof reports.
    if (m_cursor < m_records.size())
        ++m_cursor;
}

void TCameraEventList::DeleteCurrent()
{
    if (m_cursor >= m_records.size())
        return;
    // The cursor keeps its index, so it now points at the following record; removing the last
    // record leaves it at Eof.
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(m_cursor));
    Changed();
}

void TCameraEventList::Clear()
{
    // Counts as a change only when something was removed. Stills are not deleted.
    if (!m_records.empty())
        Changed();
    m_records.clear();
    m_cursor = 0;
}
