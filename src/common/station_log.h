#pragma once
// The station's log: records of time, title and description kept in memory
// and mirrored to a text file, one line per record:
//   "[" time "]" title (every ">" doubled) ">" description CR LF
// The log is capped by characters; the oldest records give way first.

#include <QString>
#include <vector>

struct LogRecord {
    QString time;
    QString title;
    QString description;

    bool operator==(const LogRecord &) const = default;
};

class StationLog {
public:
    static constexpr qsizetype kDefaultSizeLimit = 5971520;

    StationLog() = default;
    StationLog(const StationLog &) = delete;
    StationLog &operator=(const StationLog &) = delete;

    // Names the file and reads an existing log back into memory; the
    // records held so far are replaced. An unreadable file gives no records.
    void setFileName(const QString &path);
    QString fileName() const { return m_fileName; }

    void setSizeLimit(qsizetype characters) { m_sizeLimit = characters; }
    qsizetype sizeLimit() const { return m_sizeLimit; }

    // Adds a record stamped with the current local time, trims and writes
    // the file. Never throws: a log that cannot be written must not take
    // the caller down.
    void add(const QString &title, const QString &description);
    void add(const QString &time, const QString &title, const QString &description);

    const std::vector<LogRecord> &records() const { return m_records; }
    int count() const { return static_cast<int>(m_records.size()); }

    // The line of one record, CR LF included.
    static QString formatLine(const LogRecord &record);
    // Reads one line (without its line break); false for a line to skip.
    static bool parseLine(const QString &line, LogRecord &record);
    // Local date and time in the system's short date and long time format.
    static QString currentTime();

private:
    // Drops the records that no longer fit; true when any was dropped.
    bool trim();
    void writeAll();
    void appendLine(const QString &line);
    void reportFailure(const QString &error);

    QString m_fileName;
    qsizetype m_sizeLimit = kDefaultSizeLimit;
    std::vector<LogRecord> m_records;
    std::vector<qsizetype> m_lineLengths; // characters per record line, parallel to m_records
    qsizetype m_totalLength = 0; // sum of m_lineLengths
    // The file holds exactly the records' lines and this many bytes; when
    // that is not known to hold, the next addition rewrites the file.
    bool m_fileInSync = false;
    qint64 m_fileBytes = 0;
    QString m_lastFailure; // the failure last told on standard error
};
