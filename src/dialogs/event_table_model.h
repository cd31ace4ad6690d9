#pragma once
// The events window's table: one row per event of the event store, read
// from the store when shown. A row is only the event's id; the model keeps
// the rows' order (sorting, rows cleared or added) and nothing else.

#include <QAbstractTableModel>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <vector>

class CameraEvent;
class EventStore;

// How the time column writes an event's date-time.
enum class TimeDisplay { DayTime, TimeStamp, Age };

namespace eventTimeText {
// Date-times are the store's days since 30 December 1899, local time.
// Today or later: the time alone; 1 to 7 days ago: "Mon".."Sun", a blank
// and the time; earlier: date and time.
QString dayTime(double at, double now);
QString timeStamp(double at);
// The largest whole unit of |now - at| ("1 Minute", "3 Days"); empty for 0.
QString age(double at, double now);
QString text(TimeDisplay display, double at, double now);
} // namespace eventTimeText

class EventTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TypeColumn = 0, CameraColumn, LocationColumn, TimeColumn, ColumnCount };

    // The store outlives the model.
    explicit EventTableModel(EventStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Ties are never equal: equal values keep the order of the events' ids
    // (ascending with the column, so a descending sort is its exact reverse).
    void sort(int column, Qt::SortOrder order) override;

    // One row per record of the store, in the current sort order.
    void reload();
    // Adds the row of an event just appended to the store, where the current
    // sort puts it. Rows whose events the append trimmed from the store go.
    void addEvent(const CameraEvent &event);
    // Removes every row; the store keeps its records.
    void clearRows();
    // Removes the rows of these ids.
    void removeIds(const std::vector<int32_t> &ids);

    int32_t idAt(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    int rowOf(int32_t id) const;

    void setTimeDisplay(TimeDisplay display);
    TimeDisplay timeDisplay() const { return m_timeDisplay; }
    // Repaints the time column (ages move on).
    void refreshTimes();
    // The clock the day and age texts compare with (tests set another).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

private:
    struct Key {
        int32_t type = -1;
        int32_t camera = -1;
        double time = 0;
        QString location;
        int32_t id = 0;
    };
    // False when the store no longer holds the event.
    bool keyOf(int32_t id, Key &key) const;
    static Key keyOf(const CameraEvent &event);
    bool before(const Key &a, const Key &b) const;
    void sortRows();
    // Rows whose events left the store go.
    void dropMissingRows();
    void noteStore();
    double now() const;

    EventStore *m_store;
    std::vector<int32_t> m_rows;
    // The store's count and oldest record at the last look, to see a trim.
    int m_knownCount = 0;
    int32_t m_knownFirstId = 0;
    int m_sortColumn = TimeColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    TimeDisplay m_timeDisplay = TimeDisplay::DayTime;
    std::function<QDateTime()> m_now;
};
