/*
 * Tests the station log's line format and parser, the writing and reading back of records, and
 * trimming to a size limit. Each record is one line "[time]title>description" ended by CR LF, with
 * ">" in the title doubled. The LogFile fixture gives each test a fresh log path. Tests write a
 * file by hand, open it through setFileName, add records and compare the bytes on disk. Adding
 * must append to the same file, while a file that differs from its parsed records is rewritten
 * whole.
 */
#include "common/station_log.h"
#include "test_support.h"

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

QByteArray lines(std::initializer_list<const char *> lines)
{
    QByteArray bytes;
    for (const char *line : lines)
        bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// An append keeps the inode, while replacing the file gives a new one; a failed stat gives zero.
ino_t inode(const QString &path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// A line of exactly `length` characters, CR LF included.
QByteArray lineOfLength(int index, int length)
{
    // E.g. index 3, length 10: "[t3]old>" is 8 characters, 0 "x" are added, then CR LF makes 10.
    // The prefix plus 2 must fit the length, so length 10 holds indexes 0 to 9 only.
    QByteArray line = "[t" + QByteArray::number(index) + "]old>";
    line += QByteArray(length - line.size() - 2, 'x');
    return line + "\r\n";
}

class LogFile : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is initialised once the folder exists.
    QString m_path = m_dir.filePath(QStringLiteral("uoculant.log"));
};

} // namespace

TEST(StationLog, RecordLineIsExact)
{
    // Only the title's ">" is doubled; the description keeps its ">" because the parser splits at
    // the first single ">".
    EXPECT_EQ(StationLog::formatLine({"13/12/26 01:02:03", "Ex>cept", "went > wrong"}),
        QStringLiteral("[13/12/26 01:02:03]Ex>>cept>went > wrong\r\n"));
    EXPECT_EQ(StationLog::formatLine({"", "", ""}), QStringLiteral("[]>\r\n"));
}

TEST(StationLog, ParsingRules)
{
    struct Case {
        const char *line;
        bool kept;
        const char *time, *title, *description;
    };
    // E.g. "[t]a>>>>>x": each ">>" reads as ">", giving "a>>", and the lone ">" after them ends
    // the title, leaving "x".
    const Case cases[] = {
        {"[t]Ftp>done", true, "t", "Ftp", "done"},
        // ">>" in the title is one ">", the first single ">" ends it.
        {"[t]a>>b>c>>d", true, "t", "a>b", "c>>d"},
        {"[t]>>>x", true, "t", ">", "x"},
        {"[t]a>>>>>x", true, "t", "a>>", "x"},
        {"[t]no separator", true, "t", "no separator", ""},
        {"[t]title>", true, "t", "title", ""},
        // Text before "[" is ignored; the time ends at the next "]".
        {"junk[1/2/3 4:05]T]x>y]", true, "1/2/3 4:05", "T]x", "y]"},
        {"[]>", true, "", "", ""},
        {"no brackets at all", false, "", "", ""},
        {"[open only>x", false, "", "", ""},
        {"]x[", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case &c : cases) {
        LogRecord record;
        ASSERT_EQ(StationLog::parseLine(QString::fromUtf8(c.line), record), c.kept) << c.line;
        if (!c.kept)
            continue;
        EXPECT_EQ(record.time, QString::fromUtf8(c.time)) << c.line;
        EXPECT_EQ(record.title, QString::fromUtf8(c.title)) << c.line;
        EXPECT_EQ(record.description, QString::fromUtf8(c.description)) << c.line;
    }
}

TEST_F(LogFile, RecordsComeBackFromTheFile)
{
    // Titles with ">" anywhere; descriptions with ">" and brackets inside.
    const std::vector<LogRecord> records = {
        {"1", ">", "x"},
        {"2", "a>", "b"},
        {"3", ">a", "c>d"},
        {"4", "a>>b", "[x]y"},
        {"5", "", "no title"},
        {"6", "Größe>Ü", "ñ > ü"},
        {"7", "Email", ""},
        {"8", "Ftp", "Ftp error, 550 a>>b"},
    };
    {
        StationLog log;
        log.setFileName(m_path);
        for (const LogRecord &r : records)
            log.add(r.time, r.title, r.description);
        EXPECT_EQ(log.records(), records);
    }
    StationLog again;
    again.setFileName(m_path);
    EXPECT_EQ(again.records(), records);
}

TEST_F(LogFile, LineBreaksCannotForgeRecords)
{
    StationLog log;
    log.setFileName(m_path);
    // The CR LF becomes two spaces, so the forged text stays inside one record's line.
    log.add(QStringLiteral("t"), QStringLiteral("Ftp"), QStringLiteral("Ftp error, 500\r\n[t]Exception>forged"));
    EXPECT_EQ(readFile(m_path), QByteArray("[t]Ftp>Ftp error, 500  [t]Exception>forged\r\n"));
    StationLog again;
    again.setFileName(m_path);
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.records()[0].title, QStringLiteral("Ftp"));
}

TEST_F(LogFile, AddingAppendsWithoutRewriting)
{
    writeFile(m_path, lines({"[a]Exception>one", "[b]Ftp>two"}));
    const ino_t before = inode(m_path);
    StationLog log;
    log.setFileName(m_path);
    ASSERT_EQ(log.count(), 2);
    log.add(QStringLiteral("c"), QStringLiteral("Email"), QStringLiteral("three"));
    log.add(QStringLiteral("d"), QStringLiteral("Email"), QStringLiteral("four"));
    EXPECT_EQ(readFile(m_path), lines({"[a]Exception>one", "[b]Ftp>two", "[c]Email>three", "[d]Email>four"}));
    EXPECT_EQ(inode(m_path), before) << "the file was replaced instead of appended to";
}

TEST_F(LogFile, FileThatDiffersFromItsRecordsIsRewrittenOnce)
{
    struct Case {
        const char *why;
        QByteArray content;
        QByteArray after;
    };
    // Each file parses to records whose lines differ from its bytes: the garbage line is dropped,
    // LF becomes CR LF, the break is added, and the single-byte é (E9) is rewritten as UTF-8 (C3
    // A9).
    const Case cases[] = {
        {"skipped line", "[a]T>one\r\ngarbage\r\n", lines({"[a]T>one", "[n]New>x"})},
        {"bare line feeds", "[a]T>one\n[b]T>two\n", lines({"[a]T>one", "[b]T>two", "[n]New>x"})},
        {"no final line break", "[a]T>one", lines({"[a]T>one", "[n]New>x"})},
        // Not UTF-8: the old text is kept, only its encoding changes.
        {"single-byte code page", "[a]T>caf\xE9\r\n", lines({"[a]T>caf\xC3\xA9", "[n]New>x"})},
    };
    for (const Case &c : cases) {
        writeFile(m_path, c.content);
        StationLog log;
        log.setFileName(m_path);
        log.add(QStringLiteral("n"), QStringLiteral("New"), QStringLiteral("x"));
        EXPECT_EQ(readFile(m_path), c.after) << c.why;
    }
}

TEST_F(LogFile, RemovedFileIsWrittenWhole)
{
    StationLog log;
    log.setFileName(m_path);
    log.add(QStringLiteral("a"), QStringLiteral("T"), QStringLiteral("one"));
    // With the file gone, the next add writes every record the log holds, not only the new one.
    QFile::remove(m_path);
    log.add(QStringLiteral("b"), QStringLiteral("T"), QStringLiteral("two"));
    EXPECT_EQ(readFile(m_path), lines({"[a]T>one", "[b]T>two"}));
}

TEST_F(LogFile, LogAtItsLimitLosesItsOldestRecord)
{
    // 18661 lines of 320 characters fill the limit exactly.
    constexpr int kLineLength = 320;
    // The new line is also 320 characters: "[new]T>" (7) plus 311 "y" plus CR LF. The total would
    // pass the limit by one line, so t0 is dropped and t1 comes first.
    const int lines = static_cast<int>(StationLog::kDefaultSizeLimit / kLineLength);
    ASSERT_EQ(qsizetype(lines) * kLineLength, StationLog::kDefaultSizeLimit);
    QByteArray content;
    for (int i = 0; i < lines; ++i)
        content += lineOfLength(i, kLineLength);
    writeFile(m_path, content);

    StationLog log;
    log.setFileName(m_path);
    ASSERT_EQ(log.count(), lines) << "records from before the start are all kept while they fit";
    log.add(QStringLiteral("new"), QStringLiteral("T"), QString(kLineLength - 9, QLatin1Char('y')));

    ASSERT_EQ(log.count(), lines);
    EXPECT_EQ(log.records().front().time, QStringLiteral("t1"));
    const QByteArray expected = content.mid(kLineLength) + "[new]T>" + QByteArray(kLineLength - 9, 'y') + "\r\n";
    EXPECT_EQ(readFile(m_path), expected);
}

TEST_F(LogFile, TrimKeepsTheRecordThatReachesTheLimit)
{
    // Every line, the new one included, is 10 characters long.
    struct Case {
        qsizetype limit;
        int before; // records in the file
        int kept; // records after one more is added
    };
    // Counting back from the newest, records are kept until the running total reaches the limit,
    // and the one that reaches or passes it stays. E.g. limit 90 with 11 lines: the ninth counted
    // makes 90 and stays, the other two go. With limit 95 the tenth makes 100 and stays.
    const Case cases[] = {
        {100, 5, 6}, // 60 < 100: nothing goes
        {100, 9, 10}, // exactly 100 with the new one: nothing older than the one reaching it
        {100, 10, 10}, {95, 10, 10}, // the tenth counted passes 95 and stays: at most one record over
        {90, 10, 9}, {5, 3, 1}, // a single record longer than the limit stays alone
    };
    for (const Case &c : cases) {
        QByteArray content;
        for (int i = 0; i < c.before; ++i)
            content += lineOfLength(i, 10);
        writeFile(m_path, content);
        StationLog log;
        log.setSizeLimit(c.limit);
        log.setFileName(m_path);
        log.add(QStringLiteral("n"), QStringLiteral("T"), QStringLiteral("zzz"));
        EXPECT_EQ(log.count(), c.kept) << c.limit << " " << c.before;
        QByteArray expected;
        // The kept - 1 newest old lines, then the new one.
        for (int i = c.before + 1 - c.kept; i < c.before; ++i)
            expected += lineOfLength(i, 10);
        expected += "[n]T>zzz\r\n";
        EXPECT_EQ(readFile(m_path), expected) << c.limit << " " << c.before;
    }
}

TEST(StationLog, TimeIsLocalDateAndTime)
{
    const QString time = StationLog::currentTime();
    EXPECT_FALSE(time.isEmpty());
    EXPECT_FALSE(time.contains(QLatin1Char(']')));
    // The system's short date first, then the long time.
    const QLocale locale = QLocale::system();
    const QString today = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString yesterday = locale.toString(QDate::currentDate().addDays(-1), QLocale::ShortFormat);
    // Yesterday is allowed in case midnight passes between the two calls.
    EXPECT_TRUE(time.startsWith(today + QLatin1Char(' ')) || time.startsWith(yesterday + QLatin1Char(' ')))
        << time.toStdString();
    EXPECT_TRUE(time.contains(QLatin1Char(':'))) << time.toStdString();
    // The same text as the frames' clock: no time zone.
    const QString zone = QDateTime::currentDateTime().timeZoneAbbreviation();
    EXPECT_FALSE(!zone.isEmpty() && time.contains(zone)) << time.toStdString();
}
