#pragma once
// The station's log: records of time, title and description kept in memory
// and mirrored to a text file, one line per record:
//   "[" time "]" title (every ">" doubled) ">" description CR LF
// The log is capped by characters; the oldest records give way first.

#include <QString>
#include <vector>

struct TLogRecord {
    QString Time;
    QString Title;
    QString Description;

    bool operator==(const TLogRecord &) const = default;
};

class TLog {
public:
    static constexpr qsizetype DefaultSizeLimit = 5971520;

    TLog() = default;
    TLog(const TLog &) = delete;
    TLog &operator=(const TLog &) = delete;

    // Names the file and reads an existing log back into memory; the
    // records held so far are replaced. An unreadable file gives no records.
    void SetFileName(const QString &path);
    QString FileName() const { return m_fileName; }

    void SetSizeLimit(qsizetype characters) { m_sizeLimit = characters; }
    qsizetype SizeLimit() const { return m_sizeLimit; }

    // Adds a record stamped with the current local time, trims and writes
    // the file. Never throws: a log that cannot be written must not take
    // the caller down.
    void Add(const QString &title, const QString &description);
    void Add(const QString &time, const QString &title, const QString &description);

    const std::vector<TLogRecord> &Records() const { return m_records; }
    int Count() const { return static_cast<int>(m_records.size()); }

    // The line of one record, CR LF included.
    static QString FormatLine(const TLogRecord &record);
    // Reads one line (without its line break); false for a line to skip.
    static bool ParseLine(const QString &line, TLogRecord &record);
    // Local date and time in the system's short date and long time format.
    static QString CurrentTime();

private:
    // Drops the records that no longer fit; true when any was dropped.
    bool Trim();
    void WriteAll();
    void AppendLine(const QString &line);
    void ReportFailure(const QString &error);

    QString m_fileName;
    qsizetype m_sizeLimit = DefaultSizeLimit;
    std::vector<TLogRecord> m_records;
    std::vector<qsizetype> m_lineLengths; // characters per record line, parallel to m_records
    qsizetype m_totalLength = 0;          // sum of m_lineLengths
    // The file holds exactly the records' lines and this many bytes; when
    // that is not known to hold, the next addition rewrites the file.
    bool m_fileInSync = false;
    qint64 m_fileBytes = 0;
    QString m_lastFailure; // the failure last told on standard error
};
