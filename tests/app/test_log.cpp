/*
 * Tests the log's one-line record format, "[time]title>description" ended by CR LF, and how it is
 * parsed back, with a ">" inside the title written doubled. The file-backed tests check three
 * things: records are appended in place; a file whose bytes differ from what its parsed records
 * would produce is rewritten once in the canonical form; and trimming at the size limit drops the
 * oldest records. The last test covers the stored-values conversion between booleans and text.
 */
#include "app/vs_uLog.h"
#include "app/vs_uStoredValues.h"
#include "testsupport.h"

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Ends every line with CR LF, the last one included, which is exactly how the log writes its own
// lines.
QByteArray Lines(std::initializer_list<const char *> lines)
{
    QByteArray bytes;
    for (const char *line : lines)
        bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// The inode number shows whether the log appended to the same file or replaced it with a new one
// under the same name.
ino_t Inode(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// A line of exactly `length` characters, CR LF included.
QByteArray LineOfLength(int index, int length)
{
    // Worked example: index 3, length 10 gives "[t3]old>" (8 characters), no padding x's and CR
    // LF, so 10 in all; the time field "t<index>" lets the tests tell which records survived a
    // trim.
    QByteArray line = "[t" + QByteArray::number(index) + "]old>";
    line += QByteArray(length - line.size() - 2, 'x');
    return line + "\r\n";
}

class LogFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("uoculant.log"));
};

} // namespace

// The ">" in the title is doubled so the first single ">" still ends it, while the description is
// written untouched; empty fields still give the brackets and the separator.
TEST(Log, RecordLineIsExact)
{
    EXPECT_EQ(TLog::FormatLine({"13/12/26 01:02:03", "Ex>cept", "went > wrong"}),
              QStringLiteral("[13/12/26 01:02:03]Ex>>cept>went > wrong\r\n"));
    EXPECT_EQ(TLog::FormatLine({"", "", ""}), QStringLiteral("[]>\r\n"));
}

TEST(Log, ParsingRules)
{
    struct Case {
        const char *line;
        bool kept;
        const char *time, *title, *description;
    };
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
    // A line that is not kept must report false; its record fields are then not checked.
    for (const Case &c : cases) {
        TLogRecord record;
        ASSERT_EQ(TLog::ParseLine(QString::fromUtf8(c.line), record), c.kept) << c.line;
        if (!c.kept)
            continue;
        EXPECT_EQ(record.Time, QString::fromUtf8(c.time)) << c.line;
        EXPECT_EQ(record.Title, QString::fromUtf8(c.title)) << c.line;
        EXPECT_EQ(record.Description, QString::fromUtf8(c.description)) << c.line;
    }
}

// The records round-trip twice, from memory and from a fresh log reading the same file, including
// non-ASCII text, which must survive the file's UTF-8 encoding.
TEST_F(LogFile, RecordsComeBackFromTheFile)
{
    // Titles with ">" anywhere; descriptions with ">" and brackets inside.
    const std::vector<TLogRecord> records = {
        {"1", ">", "x"},        {"2", "a>", "b"},          {"3", ">a", "c>d"},
        {"4", "a>>b", "[x]y"},  {"5", "", "no title"},     {"6", "Größe>Ü", "ñ > ü"},
        {"7", "Email", ""},     {"8", "Ftp", "Ftp error, 550 a>>b"},
    };
    {
        TLog log;
        log.SetFileName(path);
        for (const TLogRecord &r : records)
            log.Add(r.Time, r.Title, r.Description);
        EXPECT_EQ(log.Records(), records);
    }
    TLog again;
    again.SetFileName(path);
    EXPECT_EQ(again.Records(), records);
}

TEST_F(LogFile, LineBreaksCannotForgeRecords)
{
    TLog log;
    log.SetFileName(path);
    log.Add(QStringLiteral("t"), QStringLiteral("Ftp"), QStringLiteral("Ftp error, 500\r\n[t]Exception>forged"));
    // CR and LF in a description each become a space, so the text stays on one line and the
    // injected "[t]Exception" part is read back as description, not as a second record.
    EXPECT_EQ(readFile(path), QByteArray("[t]Ftp>Ftp error, 500  [t]Exception>forged\r\n"));
    TLog again;
    again.SetFileName(path);
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Records()[0].Title, QStringLiteral("Ftp"));
}

TEST_F(LogFile, AddingAppendsWithoutRewriting)
{
    writeFile(path, Lines({"[a]Exception>one", "[b]Ftp>two"}));
    const ino_t before = Inode(path);
    TLog log;
    log.SetFileName(path);
    ASSERT_EQ(log.Count(), 2);
    log.Add(QStringLiteral("c"), QStringLiteral("Email"), QStringLiteral("three"));
    log.Add(QStringLiteral("d"), QStringLiteral("Email"), QStringLiteral("four"));
    EXPECT_EQ(readFile(path), Lines({"[a]Exception>one", "[b]Ftp>two", "[c]Email>three", "[d]Email>four"}));
    // The same inode after two adds proves the file was opened for appending, not written anew.
    EXPECT_EQ(Inode(path), before) << "the file was replaced instead of appended to";
}

TEST_F(LogFile, FileThatDiffersFromItsRecordsIsRewrittenOnce)
{
    struct Case {
        const char *why;
        QByteArray content;
        QByteArray after;
    };
    const Case cases[] = {
        {"skipped line", "[a]T>one\r\ngarbage\r\n", Lines({"[a]T>one", "[n]New>x"})},
        {"bare line feeds", "[a]T>one\n[b]T>two\n", Lines({"[a]T>one", "[b]T>two", "[n]New>x"})},
        {"no final line break", "[a]T>one", Lines({"[a]T>one", "[n]New>x"})},
        // Not UTF-8: the old text is kept, only its encoding changes.
        {"single-byte code page", "[a]T>caf\xE9\r\n", Lines({"[a]T>caf\xC3\xA9", "[n]New>x"})},
    };
    // The first Add notices that the file's bytes differ from the canonical form of its records
    // and rewrites it whole; unparsable lines are dropped, bare LF becomes CR LF, and a text that
    // is not valid UTF-8 is kept but re-encoded.
    for (const Case &c : cases) {
        writeFile(path, c.content);
        TLog log;
        log.SetFileName(path);
        log.Add(QStringLiteral("n"), QStringLiteral("New"), QStringLiteral("x"));
        EXPECT_EQ(readFile(path), c.after) << c.why;
    }
}

TEST_F(LogFile, RemovedFileIsWrittenWhole)
{
    TLog log;
    log.SetFileName(path);
    log.Add(QStringLiteral("a"), QStringLiteral("T"), QStringLiteral("one"));
    // With the file gone, the next Add writes every record held in memory, not just the new line.
    QFile::remove(path);
    log.Add(QStringLiteral("b"), QStringLiteral("T"), QStringLiteral("two"));
    EXPECT_EQ(readFile(path), Lines({"[a]T>one", "[b]T>two"}));
}

TEST_F(LogFile, LogAtItsLimitLosesItsOldestRecord)
{
    // 18661 lines of 320 characters fill the limit exactly.
    constexpr int lineLength = 320;
    const int lines = static_cast<int>(TLog::DefaultSizeLimit / lineLength);
    // The limit must split into whole 320-character lines, so the file starts exactly at the
    // limit.
    ASSERT_EQ(qsizetype(lines) * lineLength, TLog::DefaultSizeLimit);
    QByteArray content;
    for (int i = 0; i < lines; ++i)
        content += LineOfLength(i, lineLength);
    writeFile(path, content);

    TLog log;
    log.SetFileName(path);
    ASSERT_EQ(log.Count(), lines) << "records from before the start are all kept while they fit";
    // "[new]T>" is 7 characters and CR LF is 2, so a description of lineLength - 9 makes the new
    // line exactly 320, and exactly one old line must go.
    log.Add(QStringLiteral("new"), QStringLiteral("T"), QString(lineLength - 9, QLatin1Char('y')));

    ASSERT_EQ(log.Count(), lines);
    EXPECT_EQ(log.Records().front().Time, QStringLiteral("t1"));
    const QByteArray expected = content.mid(lineLength) + "[new]T>" + QByteArray(lineLength - 9, 'y') + "\r\n";
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(LogFile, TrimKeepsTheRecordThatReachesTheLimit)
{
    // Every line, the new one included, is 10 characters long.
    struct Case {
        qsizetype limit;
        int before;   // records in the file
        int kept;     // records after one more is added
    };
    // Counting from the newest line, a record is kept while the total before it is still below the
    // limit. With 95 and ten old lines, nine lines make 90 < 95, so the tenth stays (total 100)
    // and the eleventh goes. With 90, the total before the tenth is already 90, so nine are kept.
    // With 5, only the new line fits.
    const Case cases[] = {
        {100, 5, 6},  // 60 < 100: nothing goes
        {100, 9, 10}, // exactly 100 with the new one: nothing older than the one reaching it
        {100, 10, 10},
        {95, 10, 10}, // the tenth counted passes 95 and stays: at most one record over
        {90, 10, 9},
        {5, 3, 1},    // a single record longer than the limit stays alone
    };
    for (const Case &c : cases) {
        QByteArray content;
        for (int i = 0; i < c.before; ++i)
            content += LineOfLength(i, 10);
        writeFile(path, content);
        TLog log;
        log.SetSizeLimit(c.limit);
        log.SetFileName(path);
        log.Add(QStringLiteral("n"), QStringLiteral("T"), QStringLiteral("zzz"));
        EXPECT_EQ(log.Count(), c.kept) << c.limit << " " << c.before;
        QByteArray expected;
        // The survivors are the newest old lines. For before 10 and kept 9 this runs over indices
        // 2 to 9, which is eight old lines plus the new one.
        for (int i = c.before + 1 - c.kept; i < c.before; ++i)
            expected += LineOfLength(i, 10);
        expected += "[n]T>zzz\r\n";
        EXPECT_EQ(readFile(path), expected) << c.limit << " " << c.before;
    }
}

TEST(Log, TimeIsLocalDateAndTime)
{
    const QString time = TLog::CurrentTime();
    EXPECT_FALSE(time.isEmpty());
    // A "]" in the time would end the time field early when the line is parsed back.
    EXPECT_FALSE(time.contains(QLatin1Char(']')));
    // The system's short date first, then the long time.
    const QLocale locale = QLocale::system();
    const QString today = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    // Yesterday is accepted because midnight can pass between reading the log's time and the date
    // here.
    const QString yesterday = locale.toString(QDate::currentDate().addDays(-1), QLocale::ShortFormat);
    EXPECT_TRUE(time.startsWith(today + QLatin1Char(' ')) || time.startsWith(yesterday + QLatin1Char(' ')))
        << time.toStdString();
    EXPECT_TRUE(time.contains(QLatin1Char(':'))) << time.toStdString();
}

TEST(StoredValues, BooleanTexts)
{
    struct Case {
        const char *text;
        std::optional<bool> value;
    };
    // Parsing ignores case and accepts the full and one-letter forms of yes/no and true/false;
    // "1", empty and other text give no value rather than false.
    const Case cases[] = {{"TRUE", true}, {"YES", true},  {"Y", true},   {"true", true},   {"y", true},
                          {"FALSE", false}, {"NO", false}, {"N", false}, {"no", false},
                          {"1", std::nullopt}, {"", std::nullopt}, {"maybe", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(TStoredValues::TextToBool(QString::fromUtf8(c.text)), c.value) << c.text;
    EXPECT_EQ(TStoredValues::BoolToText(true), QStringLiteral("TRUE"));
    EXPECT_EQ(TStoredValues::BoolToText(false), QStringLiteral("FALSE"));
}
