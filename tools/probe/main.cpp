// uoculant-probe: connects to a camera the way the station does (the
// station's camera pipeline, in Live View) and reports what it receives,
// so an operator can check a camera before configuring it. Also runs the
// motion detector offline over a folder of frames, or live over the stream.

#include "camera/frame_extractor.h"
#include "common/paths.h"
#include "config/camera_catalog.h"
#include "config/station_config.h"
#include "net/http_client.h"
#include "pipeline/camera_pipeline.h"
#include "probe_motion.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>

namespace {

const char kUsage[] = "usage: uoculant-probe [--model \"MANUFACTURER MODEL\" | --path PATH --signature HEX --mode N]\n"
                      "                      [--user U] [--password P] [--out DIR] [--frames N] [--seconds S] ADDRESS\n"
                      "  ADDRESS          host and optional port, as the camera's HTTPAddress (192.168.1.20:8080)\n"
                      "  --model          stream path, signature and receive mode from kq_cameraconfigdata.xml\n"
                      "                   beside the program\n"
                      "  --path           stream path appended to http://ADDRESS (default /VIDEO.CGI)\n"
                      "  --signature      hexadecimal bytes that open a frame (default FFD8FFE200)\n"
                      "  --mode           1 parsed mode (default), anything else raw mode\n"
                      "  --user, --password   Basic authentication (sent always, empty by default)\n"
                      "  --out DIR        write every emitted frame as DIR/frame-000001.jpg, ...\n"
                      "  --frames N       stop after N emitted frames\n"
                      "  --seconds S      stop after S seconds (default 10)\n"
                      "Exit status 0 when at least one frame was decoded.\n";

// frames 0 means no frame limit, since frameReady stops only when frames is above 0.
struct Options {
    QString address;
    QString path = QStringLiteral("/VIDEO.CGI");
    QString signature = QStringLiteral("FFD8FFE200");
    int mode = 1;
    QString model;
    QString user, password;
    QString outDir;
    qint64 frames = 0;
    double seconds = 10;
};

// Parses the probe's own options; returns an error text or "".
QString parseOptions(QStringList args, Options &o)
{
    // These record that the options were given at all, so --model with "--mode 1" is refused even
    // though 1 is the default.
    bool pathGiven = false, signatureGiven = false, modeGiven = false;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // Takes the next argument whatever it is, so "--user --out" makes "--out" the user name.
        auto value = [&](QString &out) {
            if (args.isEmpty())
                return false;
            out = args.takeFirst();
            return true;
        };
        QString v;
        bool ok = true;
        if (a == QLatin1String("--model")) {
            ok = value(o.model);
        } else if (a == QLatin1String("--path")) {
            ok = value(o.path);
            pathGiven = true;
        } else if (a == QLatin1String("--signature")) {
            ok = value(o.signature);
            signatureGiven = true;
        } else if (a == QLatin1String("--mode")) {
            ok = value(v);
            // With a missing value v stays empty and toInt sets ok false again, so the error below
            // still fires.
            o.mode = v.toInt(&ok);
            modeGiven = true;
        } else if (a == QLatin1String("--user")) {
            ok = value(o.user);
        } else if (a == QLatin1String("--password")) {
            ok = value(o.password);
        } else if (a == QLatin1String("--out")) {
            ok = value(o.outDir);
        } else if (a == QLatin1String("--frames")) {
            ok = value(v);
            o.frames = v.toLongLong(&ok);
            // Zero and negative counts are refused, keeping 0 for no limit.
            ok = ok && o.frames > 0;
        } else if (a == QLatin1String("--seconds")) {
            ok = value(v);
            o.seconds = v.toDouble(&ok);
            ok = ok && o.seconds > 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option %1").arg(a);
        } else if (o.address.isEmpty()) {
            o.address = a;
        } else {
            return QStringLiteral("more than one address: %1").arg(a);
        }
        if (!ok)
            return QStringLiteral("bad or missing value for %1").arg(a);
    }
    if (o.address.isEmpty())
        return QStringLiteral("no camera address");
    // Checked after the loop, so the order of the options on the command line does not matter.
    if (!o.model.isEmpty() && (pathGiven || signatureGiven || modeGiven))
        return QStringLiteral("--model cannot be combined with --path, --signature or --mode");
    return {};
}

class Probe {
public:
    Probe(const Options &o, QTextStream &out, QTextStream &err, MotionCheck *motion)
        : m_opt(o), m_out(out), m_err(err), m_motion(motion)
    {
    }

    int run()
    {
        // The station's own pipeline for one camera, described by the options.
        CameraConfig *camera = m_station.newCamera();
        camera->httpAddress = m_opt.address;
        camera->cameraUsername = m_opt.user;
        camera->cameraPassword = m_opt.password;
        camera->cameraCodec = QStringLiteral("MJPG Motion JPEG");
        // The pipeline reads stream path, signature and receive mode from configPost; the url
        // built below only serves the report line.
        camera->configPost().configStream = m_opt.path;
        camera->configPost().configSignature = m_opt.signature;
        camera->configPost().configProcess = m_opt.mode;
        m_pipeline = std::make_unique<CameraPipeline>(camera, &m_station);
        // One connection, ended by the probe's own clock or by the camera:
        // neither the watchdog nor the pipeline opens another.
        m_pipeline->connectionTimeoutSec = std::numeric_limits<int>::max() / 1000;
        m_pipeline->reopenEndedStreams = false;
        // Each frame the pipeline takes, with its decoded image and its JPEG bytes, goes to
        // frameReady.
        QObject::connect(m_pipeline.get(), &CameraPipeline::frameTaken,
            [this](const QImage &frame, const QByteArray &jpeg) { frameReady(frame, jpeg); });
        m_pipeline->switchCamera(true, false);

        const QString url = QStringLiteral("http://") + m_opt.address + m_opt.path;
        // Mode 1 is reported as parsed and any other value as raw, as in the usage text; the
        // signature is printed as the extractor holds it.
        m_out << "probing " << url << " (" << (m_opt.mode == 1 ? "parsed" : "raw") << " mode, signature "
              << m_pipeline->extractor().signatureText() << ")\n";
        // Flushed so the line appears before the event loop starts.
        m_out.flush();
        // Times are measured from here, after switchCamera, for both the frame timings and the
        // elapsed seconds.
        m_clock.start();

        QTimer pollTimer;
        QObject::connect(&pollTimer, &QTimer::timeout, [this] { poll(); });
        // poll runs every 20 ms while exec runs; the timer on this stack frame lives as long as
        // exec does.
        pollTimer.start(20);
        // Returns after finish calls quit.
        QCoreApplication::exec();
        return report();
    }

private:
    void frameReady(const QImage &frame, const QByteArray &jpeg)
    {
        // Frames arriving between finish setting m_done and the shutdown completing are ignored,
        // so the counts match the moment the run ended.
        if (m_done)
            return;
        ++m_emitted;
        if (m_emitted == 1)
            m_firstFrameMs = m_clock.elapsed();
        m_lastFrameMs = m_clock.elapsed();
        // Sizes are keyed as text such as "640x480", so the std::map reports them in string order.
        m_sizes[QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())]++;
        const qint64 n = jpeg.size();
        // The first frame sets the minimum, since m_minBytes starts at 0 and min would otherwise
        // keep 0.
        m_minBytes = m_emitted == 1 ? n : std::min(m_minBytes, n);
        m_maxBytes = std::max(m_maxBytes, n);
        m_totalBytes += n;
        // Files are numbered from 1 here, so the third frame writes frame-000003.jpg, while the
        // motion INDEX starts at 0.
        if (!m_opt.outDir.isEmpty()) {
            QFile file(
                QDir(m_opt.outDir).filePath(QStringLiteral("frame-%1.jpg").arg(m_emitted, 6, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != n) {
                // A failed write ends the run and that frame is not analysed for motion, though it
                // already counts in m_emitted.
                finish(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
                return;
            }
        }
        if (m_motion)
            m_motion->analyseFrame(frame);
        // With --frames 5 the fifth emitted frame ends the run.
        if (m_opt.frames > 0 && m_emitted >= m_opt.frames)
            finish({});
    }

    void poll()
    {
        if (m_done)
            return;
        // The worker takes the GET within milliseconds; a failing GET may end
        // before a poll sees it busy, but leaves its error behind.
        if (m_pipeline->isBusy() || !m_pipeline->streamClient()->lastError().isEmpty())
            m_started = true;
        // seconds becomes milliseconds, so 2.5 gives 2500.
        const bool timeUp = m_clock.elapsed() >= static_cast<qint64>(m_opt.seconds * 1000);
        // A stream that fills the buffer without a frame will never show one.
        const bool frameless =
            m_pipeline->extractor().framesFound() == 0 && m_pipeline->bytesReceived() > FrameExtractor::kBufferLimit;
        // Before the time is up an ended connection is reported as such; at the limit, or on a
        // frameless stream, the end reason stays empty. Until the pipeline has been seen busy or
        // failing, an idle pipeline just waits for the clock.
        if (!timeUp && m_started && !m_pipeline->isBusy())
            finish(QStringLiteral("connection ended"));
        else if (timeUp || frameless)
            finish({});
    }

    void finish(const QString &why)
    {
        // Later calls are no-ops, so the first reason and elapsed time are kept.
        if (m_done)
            return;
        m_done = true;
        m_endReason = why;
        // Taken before shutdown, so the time spent joining the workers is not counted.
        m_elapsedMs = m_clock.elapsed();
        m_pipeline->shutdown(); // joins the workers; no notification runs after this
        QCoreApplication::quit();
    }

    int report()
    {
        const double seconds = m_elapsedMs / 1000.0;
        // span runs from the first to the last emitted frame, so the rate counts intervals: 11
        // frames from 1000 ms to 3000 ms give 10 / 2.0 = 5.00.
        const double span = (m_lastFrameMs - m_firstFrameMs) / 1000.0;
        const FrameExtractor &extractor = m_pipeline->extractor();
        m_out << "bytes received: " << m_pipeline->bytesReceived() << "\n"
              << "frames found: " << extractor.framesFound() << "\n"
              << "frames decoded: " << m_emitted << "\n"
              << "frames not decodable: " << extractor.framesUndecodable() << "\n"
              << "seconds: " << QString::number(seconds, 'f', 2) << "\n"
              << "frames per second: "
              << QString::number(m_emitted > 1 && span > 0 ? (m_emitted - 1) / span : 0.0, 'f', 2) << "\n";
        for (const auto &[size, count] : m_sizes)
            m_out << "frame size: " << size << " (" << count << " frames)\n";
        // The average is integer division of the total bytes by the frame count.
        if (m_emitted > 0)
            m_out << "jpeg bytes: min " << m_minBytes << " average " << m_totalBytes / m_emitted << " max "
                  << m_maxBytes << "\n";
        // "connection ended" is left to the statistics and, when no frame came, to diagnose; any
        // other reason is printed as an error.
        if (!m_endReason.isEmpty() && m_endReason != QLatin1String("connection ended"))
            m_err << "uoculant-probe: " << m_endReason << "\n";
        m_out.flush();
        // Exit 0 needs one emitted frame, even when the run ended on a write error.
        if (m_emitted > 0)
            return 0;
        m_err << "uoculant-probe: " << diagnose() << "\n";
        return 1;
    }

    QString diagnose()
    {
        // Checks go from most to least specific: the HTTP client's own error kinds, then the
        // status line in the raw bytes, then what the byte and signature counts show.
        const HttpClient &client = *m_pipeline->streamClient();
        const FrameExtractor &extractor = m_pipeline->extractor();
        const int64_t bytes = m_pipeline->bytesReceived();
        const QString error = client.lastError();
        const HttpError::Kind kind = client.lastErrorKind();
        if (!error.isEmpty() && kind == HttpError::Kind::Authentication)
            return QStringLiteral("authentication failed (%1); check --user and --password").arg(error);
        if (!error.isEmpty() && kind == HttpError::Kind::Status)
            return QStringLiteral("camera answered with %1").arg(error);
        if (!error.isEmpty() && kind == HttpError::Kind::Connection)
            return QStringLiteral("connection to %1 failed: %2").arg(m_opt.address, error);
        // Raw mode has no HTTP layer: read the status line from the bytes.
        const QByteArray head = m_pipeline->streamHead();
        if (head.startsWith("HTTP/")) {
            // The three characters after the first space are the status, so "HTTP/1.1 401
            // Unauthorized" gives 401; 407 is the proxy's authentication status.
            const int status = head.mid(head.indexOf(' ') + 1, 3).toInt();
            if (status == 401 || status == 407)
                return QStringLiteral("authentication failed (HTTP status %1); check --user and --password")
                    .arg(status);
            // Any status outside 200 to 299 is reported; a 2xx status falls through to the byte
            // counts.
            if (status < 200 || status >= 300)
                return QStringLiteral("camera answered with HTTP status %1").arg(status);
        }
        if (bytes == 0)
            return error.isEmpty() || kind == HttpError::Kind::Disconnected
                ? QStringLiteral("the camera accepted the connection but sent nothing within %1 s").arg(m_opt.seconds)
                : QStringLiteral("no data: %1").arg(error);
        if (extractor.framesFound() == 0)
            return QStringLiteral("no frame signature %1 found in %2 bytes%3")
                .arg(extractor.signatureText())
                .arg(bytes)
                .arg(bytes > FrameExtractor::kBufferLimit
                        ? QStringLiteral(" (limit %1 bytes)").arg(FrameExtractor::kBufferLimit)
                        : QString());
        if (extractor.framesFound() == 1)
            return QStringLiteral("one frame signature found; a frame is emitted when the next one arrives");
        return QStringLiteral("frame signatures found but no frame decoded");
    }

    const Options m_opt;
    QTextStream &m_out;
    QTextStream &m_err;
    // Not owned and may be null; main declares its motionCheck before the probe, so the check
    // outlives the probe.
    MotionCheck *m_motion;
    StationConfig m_station;
    // Members are destroyed in reverse order, so the pipeline goes before the station.
    std::unique_ptr<CameraPipeline> m_pipeline; // after the station it reads

    // Main thread.
    QElapsedTimer m_clock;
    bool m_done = false, m_started = false;
    QString m_endReason;
    qint64 m_emitted = 0, m_elapsedMs = 0, m_firstFrameMs = 0, m_lastFrameMs = 0;
    qint64 m_minBytes = 0, m_maxBytes = 0, m_totalBytes = 0;
    std::map<QString, int> m_sizes;
};

} // namespace

int main(int argc, char **argv)
{
    // The pipeline's overlays need fonts: a GUI application, on no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // --help or -h anywhere in the arguments takes precedence over every other check.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        out << kUsage << motionUsage();
        return 0;
    }

    MotionCheckOptions motionOptions;
    bool motion = false;
    QString error;
    // Runs first so that the motion options are gone from args before parseOptions, which would
    // call them unknown.
    if (!parseMotionOptions(args, motionOptions, motion, error)) {
        err << "uoculant-probe: " << error << "\n" << kUsage << motionUsage();
        return 2;
    }
    // Folder mode needs no camera, so any argument left over is refused rather than ignored.
    if (motion && !motionOptions.imagesDir.isEmpty()) {
        if (!args.isEmpty()) {
            err << "uoculant-probe: --images takes no camera arguments: " << args.join(QLatin1Char(' ')) << "\n";
            return 2;
        }
        return runMotionCheckOnFolder(motionOptions, out, err);
    }

    Options options;
    error = parseOptions(args, options);
    if (!error.isEmpty()) {
        err << "uoculant-probe: " << error << "\n" << kUsage << motionUsage();
        return 2;
    }
    if (!options.model.isEmpty()) {
        CameraCatalog catalogue;
        const QString file = paths::programFolder() + QLatin1String(CameraCatalog::kFileName);
        catalogue.loadFromFile(file);
        const int index = catalogue.indexOfModel(options.model);
        if (index < 0) {
            err << "uoculant-probe: model \"" << options.model << "\" is not in " << file << "\n";
            return 2;
        }
        // The catalogue's stream path, signature and receive mode replace the defaults;
        // parseOptions has already refused explicit --path, --signature or --mode next to --model.
        const ModelProtocol &post = catalogue.modelAt(index)->configPost();
        options.path = post.configStream;
        options.signature = post.configSignature;
        options.mode = post.configProcess;
    }
    // The folder is created before the probe runs, so frameReady only has to open files in it.
    if (!options.outDir.isEmpty() && !QDir().mkpath(options.outDir)) {
        err << "uoculant-probe: cannot create " << options.outDir << "\n";
        return 2;
    }
    std::unique_ptr<MotionCheck> motionCheck;
    // In live mode the same MotionCheck analyses each emitted frame, in arrival order.
    if (motion)
        motionCheck = std::make_unique<MotionCheck>(motionOptions, out);
    Probe probe(options, out, err, motionCheck.get());
    return probe.run();
}
