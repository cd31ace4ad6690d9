// The probe end to end against the simulator: frames byte for byte as sent,
// in both receive modes, through faults, and clear failure messages.

#include "camsim.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <set>

using testsupport::CamSim;

namespace {

// rc stays -1 when the probe could not be started, since runProbe then returns the record
// untouched.
struct ProbeRun {
    int rc = -1;
    QString out, err;
    QStringList frames; // files written to --out, in name order
};

// Starts the probe binary from binDir and adds --out when a directory is given. It waits up to
// 120000 ms, then collects stdout, stderr and the *.jpg files written, sorted by name.
ProbeRun runProbe(QStringList args, const QString &outDir = QString())
{
    if (!outDir.isEmpty())
        args << "--out" << outDir;
    testsupport::ChildProcess p;
    ProbeRun r;
    if (!p.start(testsupport::binDir() + QStringLiteral("/uoculant-probe"), args))
        return r;
    r.rc = p.wait(120000);
    r.out = p.allStdout();
    r.err = p.allStderr();
    if (!outDir.isEmpty())
        for (const QString &name : QDir(outDir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            r.frames << QDir(outDir).filePath(name);
    return r;
}

// Reads every .jpg the simulator dumped into a set of contents, so a received frame can be checked
// for an exact match; identical files collapse into one entry.
std::set<QByteArray> sentFrames(const QString &dumpDir)
{
    std::set<QByteArray> frames;
    for (const QString &name : QDir(dumpDir).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        frames.insert(testsupport::readFile(QDir(dumpDir).filePath(name)));
    return frames;
}

// Returns the number after "label: " on the first line that starts so, e.g. "frames decoded: 12"
// gives 12, or -1 when no line matches.
int countOf(const QString &out, const QString &label)
{
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(label + QLatin1String(": ")))
            return line.mid(label.size() + 2).toInt();
    return -1;
}

} // namespace

TEST(Probe, ModelFromTheCatalogueAndFramesWrittenInOrder)
{
    QTemporaryDir dump, out;
    CamSim sim;
    ASSERT_TRUE(
        sim.start({"--dump", dump.path(), "--fps", "25", "--size", "320x240", "--content", "shapes", "--loop", "10"}));
    // The model name selects the camera's settings from the catalogue instead of the --path and
    // --signature that the other tests pass.
    const ProbeRun r = runProbe({"--model", "uOculant Camera Simulator", "--frames", "12", sim.address()}, out.path());
    ASSERT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(countOf(r.out, "frames decoded"), 12);
    EXPECT_TRUE(r.out.contains("frame size: 320x240 (12 frames)")) << r.out.toStdString();
    ASSERT_EQ(r.frames.size(), 12);
    // Files are numbered from 1 with six digits, so the twelfth is frame-000012.jpg.
    EXPECT_TRUE(r.frames[0].endsWith("frame-000001.jpg"));
    EXPECT_TRUE(r.frames[11].endsWith("frame-000012.jpg"));
    // The motion loop is served in order: consecutive frames are consecutive
    // loop entries, so a reordered or duplicated frame shows.
    std::vector<QByteArray> loop;
    loop.reserve(10);
    // arg pads k to three digits with zeros, so k = 7 reads the file ending motion-007.jpg.
    for (int k = 0; k < 10; ++k)
        loop.push_back(
            testsupport::readFile(dump.filePath(QStringLiteral("cam1-motion-%1.jpg").arg(k, 3, 10, QLatin1Char('0')))));
    int previous = -1;
    for (const QString &file : r.frames) {
        const auto it = std::find(loop.begin(), loop.end(), testsupport::readFile(file));
        ASSERT_NE(it, loop.end()) << file.toStdString() << " is not a frame camsim sent";
        const int index = static_cast<int>(it - loop.begin());
        if (previous >= 0) {
            // Wrapping by 10 lets the loop restart: index 9 followed by 0 passes, 3 followed by 5
            // does not.
            EXPECT_EQ(index, (previous + 1) % 10);
        }
        previous = index;
    }
}

TEST(Probe, BothModesWithAndWithoutAuthenticationAndThroughFaults)
{
    const struct {
        const char *why;
        QStringList camera;
        QStringList probe;
        // Truncated JPEGs are dropped, so that case expects fewer frames: 4 of the 8 asked for.
        int minFrames;
    } cases[] = {
        {"plain", {}, {}, 6},
        {"authentication", {"--user", "admin", "--password", "s3cret word"},
            {"--user", "admin", "--password", "s3cret word"}, 6},
        {"garbage between frames", {"--fault", "garbage:3000"}, {}, 6},
        {"chunked transfer", {"--fault", "chunked"}, {}, 6},
        {"trickle splits every signature", {"--fault", "trickle:3", "--size", "96x64"}, {}, 6},
        {"truncated JPEGs are dropped", {"--fault", "truncate:3"}, {}, 4},
        {"clock content", {"--content", "clock"}, {}, 6},
        {"scripted stillness and motion", {"--script", "still:0.2,motion:0.2"}, {}, 6},
    };
    for (const auto &c : cases) {
        QTemporaryDir dump;
        CamSim sim;
        ASSERT_TRUE(sim.start(QStringList{"--dump", dump.path(), "--fps", "25", "--size", "320x240"} + c.camera))
            << c.why;
        // Mode 1 is the parsed receive mode and 0 the other, as the branches of
        // FirstAndLastFramesOfAConnection show; each camera setup runs in both.
        for (const char *mode : {"1", "0"}) {
            QTemporaryDir out;
            const ProbeRun r = runProbe(QStringList{"--path", "/video.mjpg", "--signature", "FFD8FFE200", "--mode",
                                            mode, "--frames", "8", "--seconds", "30"}
                    + c.probe + QStringList{sim.address()},
                out.path());
            const std::string context =
                std::string(c.why) + ", mode " + mode + "\n" + r.out.toStdString() + r.err.toStdString();
            ASSERT_EQ(r.rc, 0) << context;
            EXPECT_GE(r.frames.size(), c.minFrames) << context;
            const std::set<QByteArray> sent = sentFrames(dump.path()); // clock frames appear as they are made
            // A count of 1 means the file is byte for byte one of the sent frames.
            for (const QString &file : r.frames)
                EXPECT_EQ(sent.count(testsupport::readFile(file)), 1u) << context << file.toStdString();
        }
    }
}

TEST(Probe, FirstAndLastFramesOfAConnection)
{
    // camsim closes after 6 frames: 6 signatures, 5 frames; the last frame
    // has no following signature and is never emitted.
    QTemporaryDir dump;
    CamSim sim;
    ASSERT_TRUE(sim.start({"--dump", dump.path(), "--fps", "25", "--size", "160x120", "--fault", "close:6"}));
    for (const char *mode : {"1", "0"}) {
        QTemporaryDir out;
        const ProbeRun r =
            runProbe({"--path", "/video.mjpg", "--mode", mode, "--seconds", "30", sim.address()}, out.path());
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        const int found = countOf(r.out, "frames found");
        if (mode[0] == '0') {
            EXPECT_EQ(found, 6) << r.out.toStdString();
        } else {
            // Parsed mode hands each write over at the next one, so the last
            // write of a connection (often holding the sixth signature) stays behind.
            EXPECT_TRUE(found == 5 || found == 6) << r.out.toStdString();
        }
        // One frame fewer is decoded than signatures found: the last signature has no successor to
        // close its frame.
        EXPECT_EQ(countOf(r.out, "frames decoded"), found - 1);
        EXPECT_EQ(r.frames.size(), found - 1);
    }
}

TEST(Probe, FailuresNameWhatWentWrong)
{
    CamSim sim;
    // The trailing numbers mark the cameras that each --camera starts, and sim.address(n) picks
    // one; camera 4 uses the jfif signature rather than FFD8FFE200.
    ASSERT_TRUE(sim.start({"--fps", "25", "--size", "160x120", "--user", "u", "--password", "p", // 1
        "--camera", "--fault", "status:404", // 2
        "--camera", "--fault", "silent", // 3
        "--camera", "--fps", "50", "--size", "640x480", "--signature", "jfif"})); // 4
    const struct {
        const char *why;
        int camera;
        QStringList probe;
        const char *message;
    } cases[] = {
        {"no credentials", 1, {}, "authentication failed"},
        {"wrong credentials", 1, {"--user", "u", "--password", "x"}, "authentication failed"},
        {"error status", 2, {}, "HTTP status 404"},
        {"accepts and never sends", 3, {}, "sent nothing"},
        {"wrong signature", 4, {"--seconds", "3"}, "no frame signature FFD8FFE200 found"},
    };
    for (const auto &c : cases) {
        for (const char *mode : {"1", "0"}) {
            // Every failing case runs in both modes, and each must exit non-zero with the given
            // text on stderr.
            const ProbeRun r = runProbe(QStringList{"--path", "/video.mjpg", "--mode", mode, "--seconds", "2"} + c.probe
                + QStringList{sim.address(c.camera)});
            EXPECT_NE(r.rc, 0) << c.why;
            EXPECT_TRUE(r.err.contains(QLatin1String(c.message)))
                << c.why << ", mode " << mode << ": " << r.err.toStdString();
        }
    }
    const ProbeRun refused = runProbe({"--path", "/video.mjpg", "--seconds", "5", "127.0.0.1:1"});
    EXPECT_NE(refused.rc, 0);
    EXPECT_TRUE(refused.err.contains("connection to 127.0.0.1:1 failed")) << refused.err.toStdString();

    const ProbeRun usage = runProbe({"--model", "No Such Model", sim.address(1)});
    // Exit code 2 covers bad usage: an unknown model, a non-numeric --frames, and no arguments at
    // all.
    EXPECT_EQ(usage.rc, 2);
    EXPECT_TRUE(usage.err.contains("No Such Model"));
    EXPECT_EQ(runProbe({"--frames", "x", sim.address(1)}).rc, 2);
    EXPECT_EQ(runProbe({}).rc, 2);
}

TEST(Probe, LiveMotionCheckFollowsTheScriptedScene)
{
    CamSim sim;
    // At 25 fps each 0.6 s phase lasts 15 frames, so the 60 frames requested span about two still
    // and two moving phases.
    ASSERT_TRUE(sim.start({"--fps", "25", "--size", "320x240", "--script", "still:0.6,motion:0.6"}));
    const ProbeRun r = runProbe({"--motion", "5", "--path", "/video.mjpg", "--frames", "60", sim.address()});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    int motion = 0, none = 0;
    // Only lines of exactly three space-separated words whose first word is a positive number
    // count; the second word gives the verdict.
    for (const QString &line : r.out.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0].toInt() > 0) { // frame 0 has nothing to compare with
            motion += words[1] == QLatin1String("motion");
            none += words[1] == QLatin1String("none");
        }
    }
    // The thresholds sit well below the roughly 30 frames of each kind in 60.
    EXPECT_GT(motion, 3) << r.out.toStdString();
    EXPECT_GT(none, 10) << r.out.toStdString();
}
