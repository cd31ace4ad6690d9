#include "common/station_log.h"

#include "common/atomic_file.h"
#include "common/date_time_text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString kCrlf = QStringLiteral("\r\n");

// A line break inside a text would end the record early and could make the
// rest of the text read back as a forged record of its own.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QByteArray serialize(const std::vector<LogRecord> &records)
{
    QString text;
    for (const LogRecord &record : records)
        text += StationLog::formatLine(record);
    return text.toUtf8();
}

} // namespace

QString StationLog::formatLine(const LogRecord &record)
{
    QString title = record.title;
    title.replace(QLatin1Char('>'), QLatin1String(">>"));
    return QLatin1Char('[') + record.time + QLatin1Char(']') + title + QLatin1Char('>') + record.description + kCrlf;
}

bool StationLog::parseLine(const QString &line, LogRecord &record)
{
    const qsizetype open = line.indexOf(QLatin1Char('['));
    if (open < 0)
        return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0)
        return false;
    record.time = line.mid(open + 1, close - open - 1);
    record.title.clear();
    record.description.clear();
    const qsizetype n = line.size();
    for (qsizetype i = close + 1; i < n; ++i) {
        const QChar c = line.at(i);
        if (c != QLatin1Char('>')) {
            record.title += c;
        } else if (i + 1 < n && line.at(i + 1) == QLatin1Char('>')) {
            record.title += c;
            ++i;
        } else {
            record.description = line.mid(i + 1);
            break;
        }
    }
    return true;
}

QString StationLog::currentTime() { return dateTimeText::text(QDateTime::currentDateTime()); }

void StationLog::setFileName(const QString &path)
{
    m_fileName = path;
    m_records.clear();
    m_lineLengths.clear();
    m_totalLength = 0;
    m_fileInSync = false;
    m_fileBytes = 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();

    // A log written by an older station may be in a single-byte code page;
    // reading it as Latin-1 keeps those records instead of mangling them.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    LogRecord record;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!parseLine(line.toString(), record))
            continue;
        m_lineLengths.push_back(formatLine(record).size());
        m_totalLength += m_lineLengths.back();
        m_records.push_back(record);
    }
    // Appending is only safe when the file is exactly what the records
    // write; skipped lines or foreign line breaks need one rewrite first.
    m_fileInSync = serialize(m_records) == bytes;
    m_fileBytes = bytes.size();
}

void StationLog::add(const QString &title, const QString &description) { add(currentTime(), title, description); }

void StationLog::add(const QString &time, const QString &title, const QString &description)
{
    LogRecord record{oneLine(time), oneLine(title), oneLine(description)};
    const QString line = formatLine(record);
    m_records.push_back(std::move(record));
    m_lineLengths.push_back(line.size());
    m_totalLength += line.size();
    const bool dropped = trim();
    if (m_fileName.isEmpty())
        return;
    try {
        // Someone may have removed or changed the file behind our back.
        const QFileInfo info(m_fileName);
        if (dropped || !m_fileInSync || !info.exists() || info.size() != m_fileBytes)
            writeAll();
        else
            appendLine(line);
    } catch (const std::exception &e) {
        // The next record rewrites the file whole.
        m_fileInSync = false;
        reportFailure(QString::fromUtf8(e.what()));
    }
}

bool StationLog::trim()
{
    if (m_records.empty() || m_totalLength - m_lineLengths.front() < m_sizeLimit)
        return false;
    // Walk from the newest record back until the limit is reached; the
    // record that reaches it stays, everything older goes.
    qsizetype total = 0;
    std::size_t keepFrom = m_records.size();
    while (keepFrom > 0) {
        --keepFrom;
        total += m_lineLengths[keepFrom];
        if (total >= m_sizeLimit)
            break;
    }
    if (keepFrom == 0)
        return false;
    m_records.erase(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    m_lineLengths.erase(m_lineLengths.begin(), m_lineLengths.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    m_totalLength = total;
    return true;
}

void StationLog::writeAll()
{
    m_fileInSync = false;
    const QByteArray bytes = serialize(m_records);
    // Replaced as a whole so a crash or a full disk never leaves half a log.
    const QString error = dataFiles::replaceFile(m_fileName, std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!error.isEmpty()) {
        reportFailure(error);
        return;
    }
    m_fileBytes = bytes.size();
    m_fileInSync = true;
    m_lastFailure.clear();
}

void StationLog::appendLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_fileInSync = false;
        reportFailure(QStringLiteral("Cannot write %1: %2").arg(m_fileName, file.errorString()));
        return;
    }
    const qint64 written = file.write(bytes);
    const QString why = file.errorString();
    file.close();
    if (written != bytes.size() || file.error() != QFileDevice::NoError) {
        // The next record rewrites the whole file, which either succeeds or
        // leaves this one as it is.
        m_fileInSync = false;
        reportFailure(QStringLiteral("Cannot write %1: %2").arg(m_fileName, why));
        return;
    }
    m_fileBytes += bytes.size();
    m_lastFailure.clear();
}

void StationLog::reportFailure(const QString &error)
{
    // The log cannot hold its own failure; standard error gets it once per
    // cause, not once per record.
    if (error == m_lastFailure)
        return;
    m_lastFailure = error;
    dataFiles::reportToStandardError(error);
}
