/*
 * Checks the motion probe. parseMotionOptions takes its own options out of an argument list.
 * runMotionCheckOnFolder reads a folder's JPEG frames in plain name order, compares each frame
 * with the one before on a grid of cells, and prints one line per frame with its index, verdict
 * and count of changed cells. The folder tests build frames with known grey levels, so the counts
 * for each sensitivity can be worked out by hand; they also check the tinted working images and
 * the exit codes for unreadable frames and bad folders. The last test runs the uoculant-probe
 * program to show it prints the same lines.
 */
#include "probe_motion.h"

#include "media/jpeg.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 160 x 120 with the 20 x 20 grid: cells of 8 x 6 pixels. The square of
// `size` cells in the top left corner has level `spot`, the rest `level`.
QImage scene(int level, int spot = -1, int size = 0)
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(qRgb(level, level, level));
    if (spot >= 0)
        QPainter(&image).fillRect(0, 0, 8 * size, 6 * size, QColor(spot, spot, spot));
    return image;
}

// Quality 95 keeps JPEG loss small; the pixel checks below allow 6 levels.
void writeJpeg(const QString &path, const QImage &image) { testsupport::writeFile(path, jpegEncode(image, 95)); }

// Empty lines, including the one after the final newline, are dropped before comparing.
QStringList lines(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

} // namespace

TEST(ProbeMotion, ParsesItsOptionsAndLeavesTheRest)
{
    struct Case {
        QStringList args;
        bool ok, enabled;
        int sensitivity, grid, hold;
        QString tinted, images;
        QStringList rest;
    };
    // Defaults are sensitivity 5, grid 20 and hold 1. Both "--opt value" and "--opt=value" are
    // read, and unknown options stay in args in their order. A bare --motion fails before
    // enabling, while a bad value fails with enabled already set. Sensitivity 11 is accepted and
    // -1 is not; grid 0, grid 100000, hold 0, a valueless --tinted and --images without --motion
    // are all rejected.
    const Case cases[] = {
        {{"--url", "x"}, true, false, 5, 20, 1, "", "", {"--url", "x"}},
        {{"--motion", "7", "--images", "/f"}, true, true, 7, 20, 1, "", "/f", {}},
        {{"--grid=4", "--camera", "c", "--motion=0", "--hold", "3", "--tinted", "/t", "--images=/i"}, true, true, 0, 4,
            3, "/t", "/i", {"--camera", "c"}},
        {{"--motion", "11"}, true, true, 11, 20, 1, "", "", {}}, {{"--motion"}, false, false, 5, 20, 1, "", "", {}},
        {{"--motion", "x"}, false, true, 5, 20, 1, "", "", {}}, {{"--motion", "-1"}, false, true, 5, 20, 1, "", "", {}},
        {{"--motion", "5", "--grid", "0"}, false, true, 5, 20, 1, "", "", {}},
        {{"--motion", "5", "--grid", "100000"}, false, true, 5, 20, 1, "", "", {}},
        {{"--motion", "5", "--hold", "0"}, false, true, 5, 20, 1, "", "", {}},
        {{"--motion", "5", "--tinted"}, false, true, 5, 20, 1, "", "", {}},
        {{"--images", "/f"}, false, false, 5, 20, 1, "", "/f", {}}, // needs --motion
    };
    for (const Case &c : cases) {
        QStringList args = c.args;
        MotionCheckOptions opts;
        bool enabled = false;
        QString error;
        const bool ok = parseMotionOptions(args, opts, enabled, error);
        const QString label = c.args.join(QLatin1Char(' '));
        EXPECT_EQ(ok, c.ok) << label.toStdString();
        // An error message is set exactly when parsing fails.
        EXPECT_EQ(error.isEmpty(), c.ok) << label.toStdString();
        EXPECT_EQ(enabled, c.enabled) << label.toStdString();
        // On failure only the result, the message and the enabled flag are compared; the options
        // themselves are not checked.
        if (!c.ok)
            continue;
        EXPECT_EQ(opts.sensitivity, c.sensitivity) << label.toStdString();
        EXPECT_EQ(opts.grid, c.grid);
        EXPECT_EQ(opts.hold, c.hold);
        EXPECT_EQ(opts.tintedDir, c.tinted);
        EXPECT_EQ(opts.imagesDir, c.images);
        EXPECT_EQ(args, c.rest) << label.toStdString();
    }
}

// A folder of JPEG frames with known luma changes; names chosen so that
// only plain name order gives the intended sequence.
class ProbeMotionFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_images = m_dir.filePath("frames");
        QDir().mkpath(m_images);
        const QImage frames[] = {
            scene(40), // 0: 40 levels against black, below sensitivity 5's 67
            scene(40, 200, 2), // 1: four cells change by 160
            scene(40, 200, 2), // 2: nothing changes
            scene(90), // 3: 50 levels everywhere, four cells 110 back
            scene(170, 100, 1), // 4: 80 levels, one cell 10
        };
        // Plain name order puts upper case first, so A.jpg, B.JPG, a.jpeg, b.jpg and c.jpg become
        // frames 0..4; an order ignoring case would put a.jpeg second. The mixed extensions show
        // that .jpg, .JPG and .jpeg are all read, and notes.txt must be skipped.
        const char *names[] = {"A.jpg", "B.JPG", "a.jpeg", "b.jpg", "c.jpg"};
        for (int i = 0; i < 5; ++i)
            writeJpeg(QDir(m_images).filePath(names[i]), frames[i]);
        testsupport::writeFile(QDir(m_images).filePath("notes.txt"), "not a frame");
    }

    int Run(MotionCheckOptions opts, QString &out, QString &err)
    {
        // The folder is always the fixture's; every other option comes from the caller.
        opts.imagesDir = m_images;
        QTextStream o(&out), e(&err);
        return runMotionCheckOnFolder(opts, o, e);
    }

    QTemporaryDir m_dir;
    QString m_images;
};

TEST_F(ProbeMotionFolder, PrintsOneVerdictPerFrameBySensitivity)
{
    struct Case {
        int sensitivity, hold;
        QStringList lines;
    };
    // At sensitivity 5, with its threshold of 67 levels, the changes of 40 in frame 0 and 50 in
    // frame 3 are missed, while 160 and 110 are caught. So frames 1 and 3 count the four cells,
    // and frame 4 counts the 399 cells that moved by 80. Sensitivity 7 also catches 40 and 50, so
    // frames 0 and 3 count all 400 cells. Sensitivity 2 catches 160 but not 110, and 0 catches
    // nothing.
    const Case cases[] = {
        {5, 1, {"0 none 0", "1 motion 4", "2 none 0", "3 motion 4", "4 motion 399"}},
        {7, 1, {"0 motion 400", "1 motion 4", "2 none 0", "3 motion 400", "4 motion 399"}},
        {0, 1, {"0 none 0", "1 none 0", "2 none 0", "3 none 0", "4 none 0"}},
        {2, 1, {"0 none 0", "1 motion 4", "2 none 0", "3 none 0", "4 none 0"}},
        {5, 3, {"0 none 0", "1 motion 4", "2 none 4", "3 motion 4", "4 motion 400"}},
    };
    // With hold 3, frame 2 still reports frame 1's four cells with verdict none, and frame 4
    // counts 400, the corner cell changed in frame 3 included.
    for (const Case &c : cases) {
        MotionCheckOptions opts;
        opts.sensitivity = c.sensitivity;
        opts.hold = c.hold;
        QString out, err;
        EXPECT_EQ(Run(opts, out, err), 0) << err.toStdString();
        EXPECT_EQ(lines(out), c.lines) << "sensitivity " << c.sensitivity << " hold " << c.hold << "\n"
                                       << out.toStdString();
    }
}

TEST_F(ProbeMotionFolder, WritesTintedWorkingImages)
{
    MotionCheckOptions opts;
    // A nested folder that does not exist yet, so the run has to create its parents.
    opts.tintedDir = m_dir.filePath("tinted/deeper");
    QString out, err;
    ASSERT_EQ(Run(opts, out, err), 0) << err.toStdString();
    const QStringList written = QDir(opts.tintedDir).entryList(QDir::Files, QDir::Name);
    // One tinted image per frame, named by its six-digit index, whatever the source name was.
    ASSERT_EQ(written, QStringList({"000000.jpg", "000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg"}));

    JpegDecoder decoder;
    ASSERT_TRUE(decoder.loadFromBytes(testsupport::readFile(QDir(opts.tintedDir).filePath("000001.jpg"))));
    const QImage tinted = decoder.bitmap();
    ASSERT_EQ(tinted.size(), QSize(160, 120));
    // The changed cells are tinted yellow (red and green up, blue kept);
    // the others are the frame as it came.
    const QRgb inside = tinted.pixel(4, 3);
    EXPECT_GT(qRed(inside), 250);
    EXPECT_GT(qGreen(inside), 250);
    EXPECT_NEAR(qBlue(inside), 200, 6);
    // Pixel (100, 100) lies in an unchanged cell and keeps frame 1's level of 40.
    EXPECT_NEAR(qRed(tinted.pixel(100, 100)), 40, 6);
}

TEST_F(ProbeMotionFolder, ReportsUnreadableFramesAndGoesOn)
{
    // B0.jpg sorts after B.JPG because '.' comes before '0', so the broken file sits between
    // frames 1 and 2. It gets no verdict line, the five frames keep theirs, and the exit code
    // becomes 1.
    testsupport::writeFile(QDir(m_images).filePath("B0.jpg"), "broken");
    QString out, err;
    EXPECT_EQ(Run(MotionCheckOptions{}, out, err), 1);
    EXPECT_EQ(lines(out).size(), 5);
    EXPECT_TRUE(err.contains("B0.jpg")) << err.toStdString();
}

TEST(ProbeMotion, FolderErrors)
{
    QTemporaryDir dir;
    QString out, err;
    QTextStream o(&out), e(&err);
    MotionCheckOptions opts;
    opts.imagesDir = dir.filePath("missing");
    // Exit code 2 is returned both for a missing folder and for one with no JPEG, and nothing is
    // printed to out.
    EXPECT_EQ(runMotionCheckOnFolder(opts, o, e), 2);
    opts.imagesDir = dir.path(); // exists, no JPEG
    EXPECT_EQ(runMotionCheckOnFolder(opts, o, e), 2);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(ProbeMotionFolder, ProbeProgramRunsTheFolderCheck)
{
    QProcess probe;
    // Same sensitivity and grid as the default table row, so the expected lines match it; the
    // 60-second waits bound a child process that hangs.
    probe.start(testsupport::binDir() + "/uoculant-probe", {"--motion", "5", "--grid", "20", "--images", m_images});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(lines(QString::fromUtf8(probe.readAllStandardOutput())),
        QStringList({"0 none 0", "1 motion 4", "2 none 0", "3 motion 4", "4 motion 399"}));

    QProcess bad;
    // A grid that is not a number makes the program exit non-zero.
    bad.start(testsupport::binDir() + "/uoculant-probe", {"--motion", "5", "--grid", "zero"});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_NE(bad.exitCode(), 0);
}
