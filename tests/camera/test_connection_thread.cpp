/*
 * Runs ConnectionThread against the CamSim camera simulator, with Station putting together a
 * stream client, a FrameExtractor and the thread the way a camera view does. The worker's onData
 * feeds received blocks to the extractor, whose onFrame keeps the JPEG and calls notifyFrameReady;
 * onFrameReady and onStop then run on the main thread, which waitUntil keeps pumping. The tests
 * cover byte-exact frames in both receive modes, refused and failing requests, stop against abort,
 * coalescing of queued GETs, POST results, and destroying the thread at awkward moments.
 */
#include "camera/connection_thread.h"
#include "camera/frame_extractor.h"
#include "camsim.h"
#include "loop_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <set>

using testsupport::CamSim;

namespace {

// Runs the main thread's event loop until pred holds; false on time-out.
template <typename Pred> bool waitUntil(Pred pred, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        // Queued handler calls from the worker are only delivered while events are processed here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Sleeping keeps the loop from spinning at full speed between checks.
        QThread::msleep(2);
    }
    return true;
}

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Contents rather than names, so a received frame can be looked up byte for byte; identical frames
// collapse into one entry.
std::set<QByteArray> dumpedFrames(const QString &dir)
{
    std::set<QByteArray> frames;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        frames.insert(testsupport::readFile(dir + QLatin1Char('/') + name));
    return frames;
}

// A camera view's acquisition in miniature: stream thread, client, extractor.
struct Station {
    // Members are built in declaration order, so the client exists before the thread that takes
    // it.
    std::shared_ptr<HttpClient> client = HttpClient::newStreamClient();
    FrameExtractor proc;
    std::unique_ptr<ConnectionThread> thread =
        std::make_unique<ConnectionThread>(client, QStringLiteral("test stream"));
    // Written on the worker before notifyFrameReady, read on the main thread
    // while the worker waits: the hand-over is the synchronisation.
    QByteArray lastJpeg;
    std::vector<QByteArray> frames; // main thread
    // Only the first four block sizes are kept.
    std::vector<std::int64_t> dataSizes; // worker only until the thread ends
    // The first non-empty block, showing whether the response head reached onData.
    QByteArray firstBlock;
    // Counts onStop calls, including the direct one abort makes.
    int stops = 0;
    // Stays false after any handler runs off the main thread.
    bool handlersOnMain = true;

    // All handlers are set before resume, so the worker never runs without them.
    Station()
    {
        proc.setActive(true);
        proc.setSignature(QStringLiteral("FFD8FFE200"));
        // The thread is passed on to processData with the block.
        thread->onData = [this](ConnectionThread &t, const std::uint8_t *d, std::int64_t n) {
            if (dataSizes.size() < 4)
                dataSizes.push_back(n);
            if (firstBlock.isEmpty() && n > 0)
                firstBlock = QByteArray(reinterpret_cast<const char *>(d), static_cast<qsizetype>(n));
            proc.processData(&t, d, n);
        };
        // The raw address, not the owning pointer: reset() clears that before
        // the destructor has stopped the worker.
        proc.onFrame = [this, worker = thread.get()](FrameExtractor &, const QImage &, ByteBuffer &jpeg) {
            lastJpeg = jpeg.toByteArray();
            worker->notifyFrameReady();
        };
        thread->onFrameReady = [this](ConnectionThread &) {
            handlersOnMain = handlersOnMain && onMainThread();
            frames.push_back(lastJpeg);
        };
        thread->onStop = [this](ConnectionThread &t) {
            handlersOnMain = handlersOnMain && onMainThread();
            ++stops;
            // Disconnecting the client is what lets a GET that is still waiting for bytes end.
            t.client().disconnect(); // what the view's stop handler does
        };
        thread->resume();
    }
    // The thread goes first: its handlers use the members below.
    ~Station() { thread.reset(); }
};

} // namespace

TEST(ConnectionThread, StreamsByteExactFramesInBothReceiveModes)
{
    QTemporaryDir dump;
    CamSim sim;
    ASSERT_TRUE(
        sim.start({"--dump", dump.path(), "--fps", "25", "--size", "320x240", "--user", "u", "--password", "p w"}));
    const std::set<QByteArray> sent = dumpedFrames(dump.path());
    // Both receive modes run against the same simulator, mode 1 first.
    for (int mode : {1, 0}) {
        Station s;
        s.client->setCredentials(QStringLiteral("u"), QStringLiteral("p w"));
        s.thread->queueGet(sim.url(), mode);
        ASSERT_TRUE(waitUntil([&] { return s.frames.size() >= 8; })) << "mode " << mode;
        // Still busy: the GET keeps streaming after eight frames.
        EXPECT_TRUE(s.thread->isBusy());
        EXPECT_TRUE(s.handlersOnMain);
        for (const QByteArray &f : s.frames)
            EXPECT_EQ(sent.count(f), 1u) << "a frame that camsim never sent, mode " << mode;
        if (mode == 1) {
            EXPECT_EQ(s.dataSizes.front(), 0) << "the first write of the first GET hands over nothing";
            EXPECT_FALSE(s.firstBlock.startsWith("HTTP/"));
        } else {
            EXPECT_TRUE(s.firstBlock.startsWith("HTTP/1.1 200 OK\r\n")) << "raw mode sees the response head";
        }
    }
}

TEST(ConnectionThread, WrongCredentialsAndErrorStatusGiveNoFrames)
{
    CamSim sim;
    // Camera 1 needs credentials; camera 2, after --camera, answers with status 503.
    ASSERT_TRUE(sim.start({"--fps", "25", "--size", "160x120", "--user", "u", "--password", "p", "--camera", "--fps",
        "25", "--size", "160x120", "--fault", "status:503"}));
    Station wrong;
    wrong.client->setCredentials(QStringLiteral("u"), QStringLiteral("nope"));
    wrong.thread->queueGet(sim.url(1), 1);
    Station failing;
    failing.thread->queueGet(sim.url(2), 1);
    ASSERT_TRUE(
        waitUntil([&] { return !wrong.client->lastError().isEmpty() && !failing.client->lastError().isEmpty(); }));
    // The simulator logs the refusal, confirming the credentials reached it and were rejected.
    EXPECT_FALSE(sim.waitForLine(QStringLiteral("AUTH-REFUSED")).isEmpty());
    EXPECT_TRUE(wrong.frames.empty());
    EXPECT_EQ(wrong.client->lastErrorKind(), HttpError::Kind::Authentication);
    EXPECT_TRUE(failing.frames.empty());
    EXPECT_EQ(failing.client->lastStatus(), 503);
    // Nothing from the 503 response reached the extractor as a frame.
    EXPECT_EQ(failing.proc.framesFound(), 0);
}

TEST(ConnectionThread, StopWaitsForBytesAndAbortActsAtOnce)
{
    CamSim sim;
    // Camera 2 accepts the connection but sends nothing.
    ASSERT_TRUE(sim.start({"--fps", "25", "--size", "160x120", "--camera", "--fault", "silent"}));
    for (int mode : {1, 0}) {
        // Streaming camera: the stop is seen at the next bytes.
        Station live;
        live.thread->queueGet(sim.url(1), mode);
        ASSERT_TRUE(waitUntil([&] { return live.frames.size() >= 2; }));
        live.thread->queueStop();
        // The stop is handled and the GET ends once the next bytes arrive.
        ASSERT_TRUE(waitUntil([&] { return live.stops >= 1 && !live.thread->isBusy(); })) << "mode " << mode;
        EXPECT_TRUE(live.handlersOnMain);

        // Silent camera: the stop waits, the GET keeps the thread busy.
        Station silent;
        silent.thread->queueGet(sim.url(2), mode);
        ASSERT_TRUE(waitUntil([&] { return silent.client->connected(); }));
        silent.thread->queueStop();
        // Pumps events for 300 ms whatever happens, giving a stop the chance to show up if it were
        // going to.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(silent.stops, 0);
        EXPECT_TRUE(silent.thread->isBusy());
        silent.thread->abort();
        // abort calls onStop synchronously, without waiting for the worker.
        EXPECT_EQ(silent.stops, 1) << "Abort raises OnStop directly";
        ASSERT_TRUE(waitUntil([&] { return !silent.thread->isBusy(); })) << "the disconnect ends the GET";
    }
}

TEST(ConnectionThread, QueuedGetIsNotDuplicatedButTakesTheNewAddress)
{
    CamSim sim;
    ASSERT_TRUE(sim.start({"--port", "0", "--path", "/a.mjpg", "--fps", "25", "--size", "160x120"}));
    Station s;
    // Hold the worker in a POST to a silent peer so both GETs wait in the queue.
    LoopServer slowPeer("", true);
    s.thread->queuePost(QStringLiteral("http://") + QString::fromLatin1(slowPeer.address()) + QStringLiteral("/config"),
        {QStringLiteral("a=1")});
    // The peer has the request, so the worker is now held inside the POST.
    ASSERT_FALSE(slowPeer.request().isEmpty());
    s.thread->queueGet(sim.url(1, QStringLiteral("/wrong.mjpg")), 1);
    // The second GET is not queued again; it replaces the address of the one already waiting.
    s.thread->queueGet(sim.url(1, QStringLiteral("/a.mjpg")), 1);
    // Ends the POST to the silent peer, which frees the worker for the queued GET.
    s.client->disconnect();
    ASSERT_TRUE(waitUntil([&] { return s.frames.size() >= 2; }));
    EXPECT_TRUE(s.thread->isBusy());
    // The POST ran on the stream client here only because the test shares it.
    EXPECT_EQ(sim.lines().filter(QStringLiteral("GET ")).size(), 1);
}

TEST(ConnectionThread, PostsRaiseOnPostDoneOnlyOnSuccess)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("camsim.log"));
    CamSim sim;
    ASSERT_TRUE(sim.start({"--log", log, "--user", "admin", "--password", "pw"}));
    auto client = HttpClient::newCommandClient();
    ConnectionThread thread(client, QStringLiteral("test command"));
    QStringList responses;
    bool onMain = true;
    thread.onPostDone = [&](ConnectionThread &, const QString &response) {
        onMain = onMain && onMainThread();
        responses << response;
    };
    thread.resume();
    client->setCredentials(QStringLiteral("admin"), QStringLiteral("pw"));
    // Each line is followed by "&" in the body, as the log checks below show.
    thread.queuePost(sim.url(1, QStringLiteral("/config")), {"res=2", "comp=4", "fps=7", "save=1"});
    thread.queuePost(sim.url(1, QStringLiteral("/pantilt")),
        {"PanTiltHorizontal=155", "PanTiltVertical=56", "PanTiltPositionMove=true", ""});
    ASSERT_TRUE(waitUntil([&] { return responses.size() == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(responses, QStringList({"OK", "OK"}));
    EXPECT_EQ(thread.postResponse(), QStringLiteral("OK"));
    const QByteArray logged = testsupport::readFile(log);
    EXPECT_TRUE(logged.contains("POST /config camera=1")) << logged.constData();
    EXPECT_TRUE(logged.contains("content-type=text/plain version=HTTP/1.0 body=res=2&comp=4&fps=7&save=1&"));
    EXPECT_TRUE(logged.contains("POST /pantilt camera=1"));
    // The empty last line adds a bare "&", so the body ends "true&&".
    EXPECT_TRUE(logged.contains("body=PanTiltHorizontal=155&PanTiltVertical=56&PanTiltPositionMove=true&&"));

    // Unreachable camera, then refused credentials: no onPostDone for either.
    int port;
    {
        LoopServer closed("");
        // The server is gone when its block ends, so nothing listens on this port.
        port = closed.port();
    }
    thread.queuePost(QStringLiteral("http://127.0.0.1:%1/config").arg(port), {"a=1"});
    client->setCredentials(QStringLiteral("admin"), QStringLiteral("wrong"));
    thread.queuePost(sim.url(1, QStringLiteral("/config")), {"b=2"});
    ASSERT_FALSE(sim.waitForLine(QStringLiteral("AUTH-REFUSED POST")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !thread.isBusy(); }));
    // Neither failed POST added a response.
    EXPECT_EQ(responses.size(), 2);
}

TEST(ConnectionThread, DestroyingTheOwnerInsideAGetOrInsideAHandlerIsSafe)
{
    CamSim sim;
    ASSERT_TRUE(sim.start({"--fps", "50", "--size", "160x120", "--camera", "--fault", "silent"}));
    for (int mode : {1, 0}) {
        // Worker waiting for the main thread, whose handler destroys the thread.
        {
            auto s = std::make_unique<Station>();
            bool destroyed = false;
            // The handler destroys the thread from inside one of its own callbacks on the main
            // thread.
            s->thread->onFrameReady = [&](ConnectionThread &) {
                s->thread.reset();
                destroyed = true;
            };
            s->thread->queueGet(sim.url(1), mode);
            ASSERT_TRUE(waitUntil([&] { return destroyed; })) << "mode " << mode;
        }
        // Main thread destroying while the worker is inside a GET that
        // receives nothing, and while it streams.
        for (int camera : {1, 2}) {
            auto s = std::make_unique<Station>();
            s->thread->queueGet(sim.url(camera), mode);
            ASSERT_TRUE(waitUntil([&] { return s->client->connected(); }));
            // Gives the worker 50 ms inside the GET before the Station is destroyed.
            waitUntil([] { return false; }, 50);
            s.reset();
        }
        // Destroyed while the worker is blocked in notifyFrameReady and the
        // main thread is not running its event loop.
        {
            auto s = std::make_unique<Station>();
            s->thread->queueGet(sim.url(1), mode);
            ASSERT_TRUE(waitUntil([&] { return s->proc.framesFound() >= 3; }));
            // The main thread sleeps without processing events, so the worker stays blocked in
            // notifyFrameReady.
            QThread::msleep(100); // a notification is now pending
            s.reset();
        }
    }
}

int main(int argc, char **argv)
{
    // waitUntil and the handlers need a Qt core application, with no widgets.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
