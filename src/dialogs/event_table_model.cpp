/*
 * Formats event times in three ways, and keeps a table model that holds only event ids, in the
 * current sort order. Each cell is read from the event store when asked for: locate moves the
 * store's cursor and readCurrent reads the record under it. Because first, next and locate all
 * move that one cursor, every read follows its own positioning call. reload rebuilds the rows from
 * a full walk of the store. addEvent first drops rows the store no longer holds, then inserts the
 * one new id at its sorted place. noteStore records the store's count and first id, which addEvent
 * uses to detect a trimmed oldest record.
 */
#include "dialogs/event_table_model.h"

#include "common/date_time_text.h"
#include "dialogs/events_legend.h"
#include "events/camera_event.h"
#include "events/event_store.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace eventTimeText {

// Times are in days. The same calendar day, or a later one, gives only the time. One to seven days
// earlier (for example floor(now) 100 and floor(at) 98, a difference of 2) gives the weekday and
// the time. Anything older gives the full date and time.
QString dayTime(double at, double now)
{
    const QDateTime when = eventTime::fromDays(at);
    QString time = dateTimeText::timeText(when.time());
    const double daysAgo = std::floor(now) - std::floor(at);
    if (daysAgo <= 0)
        return time;
    if (daysAgo <= 7) {
        // Qt numbers Monday as 1 and Sunday as 7, so subtracting 1 indexes this table.
        static const char *const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        return QLatin1String(kDays[when.date().dayOfWeek() - 1]) + QLatin1Char(' ') + time;
    }
    return dateTimeText::text(when);
}

QString timeStamp(double at) { return dateTimeText::text(eventTime::fromDays(at)); }

// A zero time gives empty text. fabs makes future times read the same as past ones. The largest
// unit with a value of at least 1 wins. For example, 90 minutes gives hours 1 and minutes 30, so
// it reads "1 Hour"; 35 days gives months 1, so "1 Month". Anything under one second gives empty
// text.
QString age(double at, double now)
{
    if (at == 0)
        return {};
    // Whole milliseconds, so that 5 s never reads as 4 through rounding.
    const int64_t ms = std::llround(std::fabs(now - at) * 86400000.0);
    constexpr int64_t kDayMs = 86400000;
    struct Unit {
        int64_t value;
        const char *name;
    };
    const Unit units[] = {
        {static_cast<int64_t>(static_cast<double>(ms) / (365.25 * kDayMs)), "Year"},
        {static_cast<int64_t>(static_cast<double>(ms) / (30.4375 * kDayMs)) % 12, "Month"},
        {ms / (7 * kDayMs) % 4, "Week"},
        {ms / kDayMs % 30, "Day"},
        {ms / 3600000 % 24, "Hour"},
        {ms / 60000 % 60, "Minute"},
    };
    Unit chosen{ms / 1000 % 60, "Second"};
    for (const Unit &unit : units)
        if (unit.value >= 1) {
            chosen = unit;
            break;
        }
    if (chosen.value == 0)
        return {};
    return QStringLiteral("%1 %2%3")
        .arg(chosen.value)
        .arg(QLatin1String(chosen.name), chosen.value == 1 ? QString() : QStringLiteral("s"));
}

// An unlisted display value gives empty text.
QString text(TimeDisplay display, double at, double now)
{
    switch (display) {
    case TimeDisplay::DayTime: return dayTime(at, now);
    case TimeDisplay::TimeStamp: return timeStamp(at);
    case TimeDisplay::Age: return age(at, now);
    }
    return {};
}

} // namespace eventTimeText

EventTableModel::EventTableModel(EventStore *store, QObject *parent) : QAbstractTableModel(parent), m_store(store)
{
    setObjectName(QStringLiteral("EventTableModel"));
}

int EventTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no rows and no columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int EventTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Only the display, decoration and tooltip roles are answered. When the id cannot be found in the
// store, the type column shows the bare id and every other cell is empty.
QVariant EventTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int32_t id = idAt(index.row());
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole)
        return {};
    if (!m_store || !m_store->locate(id))
        return role == Qt::DisplayRole && index.column() == TypeColumn ? QVariant(id) : QVariant();
    const CameraEvent &event = m_store->readCurrent();
    if (role == Qt::DecorationRole)
        return index.column() == TypeColumn ? QVariant(eventTypeIcon(static_cast<int32_t>(event.eventType)))
                                            : QVariant();
    if (role == Qt::ToolTipRole)
        return index.column() == TypeColumn ? QVariant(cameraEventTypeText(event.eventType)) : QVariant();
    switch (index.column()) {
    case TypeColumn: return event.id;
    case CameraColumn: return event.cameraId;
    case LocationColumn: return event.cameraLocation;
    // The time text is worked out against now() on each request, which is why refreshTimes asks
    // views to read it again.
    case TimeColumn: return eventTimeText::text(m_timeDisplay, event.dateTime, now());
    default: return {};
    }
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case CameraColumn: return QStringLiteral("Cam");
    case LocationColumn: return QStringLiteral("Location");
    case TimeColumn: return QStringLiteral("Time");
    // The type column has no caption; it shows an icon.
    default: return QString();
    }
}

// False, with the key unchanged, when the id cannot be found in the store.
bool EventTableModel::keyOf(int32_t id, Key &key) const
{
    if (!m_store || !m_store->locate(id))
        return false;
    key = keyOf(m_store->readCurrent());
    return true;
}

EventTableModel::Key EventTableModel::keyOf(const CameraEvent &event)
{
    return {static_cast<int32_t>(event.eventType), event.cameraId, event.dateTime, event.cameraLocation, event.id};
}

// Ties on the sort column fall back to the id, so two different events never compare equal. Any
// column other than the first three sorts by time. For example, ids 10 and 12 on camera 3 come as
// 10, 12 in ascending order and as 12, 10 in descending order.
bool EventTableModel::before(const Key &a, const Key &b) const
{
    int order = 0;
    switch (m_sortColumn) {
    case TypeColumn: order = a.type < b.type ? -1 : (a.type > b.type ? 1 : 0); break;
    case CameraColumn: order = a.camera < b.camera ? -1 : (a.camera > b.camera ? 1 : 0); break;
    case LocationColumn: order = a.location.compare(b.location, Qt::CaseSensitive); break;
    default: order = a.time < b.time ? -1 : (a.time > b.time ? 1 : 0); break;
    }
    if (order == 0)
        order = a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
    return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

// A clock set in m_now takes the place of the system time.
double EventTableModel::now() const { return eventTime::toDays(m_now ? m_now() : QDateTime::currentDateTime()); }

void EventTableModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column leaves the sort state and the rows unchanged.
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int32_t> old = m_rows;
    sortRows();
    // Selection and current row follow their events.
    std::vector<int> newRow(old.size());
    {
        std::vector<std::pair<int32_t, int>> placed;
        placed.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            placed.emplace_back(m_rows[i], static_cast<int>(i));
        std::sort(placed.begin(), placed.end());
        for (size_t i = 0; i < old.size(); ++i)
            newRow[i] = std::lower_bound(placed.begin(), placed.end(), std::make_pair(old[i], 0))->second;
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(index.isValid() ? createIndex(newRow[static_cast<size_t>(index.row())], index.column()) : index);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Keys are looked up by binary search over id. An id the store lacks gets a key that holds only
// that id, and it sorts by that key's default values.
void EventTableModel::sortRows()
{
    if (!m_store || m_rows.empty())
        return;
    // One walk over the store gives every key; sorting then reads no record.
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(m_store->count()));
    for (m_store->first(); !m_store->eof(); m_store->next())
        keys.push_back(keyOf(m_store->readCurrent()));
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.id < b.id; });
    std::vector<Key> rows;
    rows.reserve(m_rows.size());
    for (const int32_t id : m_rows) {
        const auto it = std::lower_bound(
            keys.begin(), keys.end(), id, [](const Key &key, int32_t value) { return key.id < value; });
        if (it != keys.end() && it->id == id) {
            rows.push_back(std::move(*it));
        } else {
            Key missing;
            missing.id = id;
            rows.push_back(missing);
        }
    }
    std::sort(rows.begin(), rows.end(), [this](const Key &a, const Key &b) { return before(a, b); });
    for (size_t i = 0; i < rows.size(); ++i)
        m_rows[i] = rows[i].id;
}

// Rows are collected in store order and the store state is noted; only then are the rows sorted.
void EventTableModel::reload()
{
    beginResetModel();
    m_rows.clear();
    if (m_store) {
        m_rows.reserve(static_cast<size_t>(m_store->count()));
        for (m_store->first(); !m_store->eof(); m_store->next())
            m_rows.push_back(m_store->readCurrent().id);
        noteStore();
    }
    sortRows();
    endResetModel();
}

// The first id is 0 for an empty store. This call also leaves the store's cursor at its first
// record.
void EventTableModel::noteStore()
{
    if (!m_store)
        return;
    m_knownCount = m_store->count();
    m_store->first();
    m_knownFirstId = m_store->eof() ? 0 : m_store->readCurrent().id;
}

// When the store holds no more records than noted, records have gone. If the count is the same,
// the first id has changed and the old first id is gone, only that row is removed; for example
// count 500, first id 40 before and 41 now. Any other case is checked against every row.
void EventTableModel::addEvent(const CameraEvent &event)
{
    if (m_store && m_store->count() <= m_knownCount) {
        // An append trims at most the oldest record: usually one look finds
        // which; anything else is looked for among all rows.
        m_store->first();
        const int32_t firstId = m_store->eof() ? 0 : m_store->readCurrent().id;
        if (m_store->count() == m_knownCount && firstId != m_knownFirstId && !m_store->locate(m_knownFirstId))
            removeIds({m_knownFirstId});
        else
            dropMissingRows();
    }
    noteStore();
    const Key added = keyOf(event);
    // Rows whose keys cannot be read sort as if before everything; they are
    // rare (an event deleted elsewhere) and only move the new row's place.
    const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), added, [this](const Key &value, int32_t id) {
        Key key;
        if (!keyOf(id, key))
            return false;
        return before(value, key);
    });
    const int row = static_cast<int>(at - m_rows.begin());
    beginInsertRows({}, row, row);
    m_rows.insert(at, event.id);
    endInsertRows();
}

// Called only when m_store is set. Rows whose ids the store no longer holds are removed.
void EventTableModel::dropMissingRows()
{
    std::unordered_set<int32_t> kept;
    kept.reserve(static_cast<size_t>(m_store->count()));
    for (m_store->first(); !m_store->eof(); m_store->next())
        kept.insert(m_store->readCurrent().id);
    std::vector<int32_t> gone;
    for (const int32_t id : m_rows)
        if (!kept.count(id))
            gone.push_back(id);
    removeIds(gone);
}

void EventTableModel::clearRows()
{
    // Only the rows are cleared; the store and the noted count are left as they were.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Works from the bottom so that the rows still to be checked keep their indices. For example, rows
// [1,2,3,4,5] with {2,3,5} gone remove row 4, then rows 1 to 2, in two removals.
void EventTableModel::removeIds(const std::vector<int32_t> &ids)
{
    if (ids.empty())
        return;
    const std::unordered_set<int32_t> gone(ids.begin(), ids.end());
    // From the bottom up, one removal per run of neighbouring rows.
    int row = static_cast<int>(m_rows.size()) - 1;
    while (row >= 0) {
        if (!gone.count(m_rows[static_cast<size_t>(row)])) {
            --row;
            continue;
        }
        const int last = row;
        while (row > 0 && gone.count(m_rows[static_cast<size_t>(row - 1)]))
            --row;
        beginRemoveRows({}, row, last);
        m_rows.erase(m_rows.begin() + row, m_rows.begin() + last + 1);
        endRemoveRows();
        --row;
    }
    noteStore();
}

// A linear search; -1 when the id has no row.
int EventTableModel::rowOf(int32_t id) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), id);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

void EventTableModel::setTimeDisplay(TimeDisplay display)
{
    m_timeDisplay = display;
    refreshTimes();
}

// Only the time column is signalled, and only for the display role.
void EventTableModel::refreshTimes()
{
    if (!m_rows.empty())
        emit dataChanged(index(0, TimeColumn), index(rowCount() - 1, TimeColumn), {Qt::DisplayRole});
}
