// camsim: an MJPEG network camera on 127.0.0.1 for tests, benchmarks and
// demonstrations. Several cameras at once, Basic authentication, command
// POSTs logged, and fault modes. Frames are encoded ahead (moving shapes loop,
// still scene) or once per second (clock) and shared by all clients, so the
// simulator costs little next to the clients it serves.

#include "media/jpeg.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Printed as-is for --help or -h; the defaults it lists match the initialisers of CameraOptions
// and the loop length computed in the Camera constructor.
const char kHelpText[] = R"(Usage: camsim [GLOBAL OPTIONS] [CAMERA OPTIONS] [--camera [CAMERA OPTIONS]]...

Serves MJPEG cameras over HTTP on 127.0.0.1. Camera options given before the
first --camera describe camera 1; every --camera starts another camera.
On start one line per camera is printed:
  camsim camera N port PORT path PATH
followed by "camsim ready". Runs until SIGINT/SIGTERM or --duration.

Global options:
  --log FILE          append one line per command POST (and refused login) to FILE
  --dump DIR          write every distinct JPEG served into DIR (byte-exact checks)
  --duration S        stop after S seconds
  --help              this text

Camera options:
  --port N            TCP port, 0 (default) picks a free one; cameras given the
                      same non-zero port share it and are told apart by path
  --path P            stream path (default /video.mjpg); POSTs to /config and
                      /pantilt are accepted, logged and answered "OK"
  --size WxH          frame size (default 640x480)
  --fps F             frames per second (default 10)
  --quality Q         JPEG quality 1..100 (default 75)
  --content C         shapes (moving shapes, default), clock (running clock on a
                      still scene), still (one unchanging picture)
  --script LIST       periods of stillness and motion repeated, for example
                      "still:5,motion:3" (seconds); overrides --content
  --signature S       app2 (default: an APP2 segment right after SOI, frames
                      begin FF D8 FF E2 00) or jfif (plain encoder output)
  --user U --password P   require Basic authentication with these credentials
  --loop N            length of the pre-encoded motion loop (default 2 s of frames)
  --fault F           may be repeated:
        stall:N       send N frames, then nothing while keeping the connection
        close:N       close the connection after N frames
        garbage:N     N random bytes (never FF) between frames
        truncate:K    every K-th frame cut to half, without its end marker
        status:CODE   answer the stream request with this HTTP status
        chunked       chunked transfer encoding, one chunk per part
        trickle:B     write B bytes at a time, spread over the frame interval
        silent        accept the request and never send anything
)";

// Set once by main after a stop signal or the --duration time; every wait in this file is cut into
// slices of at most 200 ms, so each thread sees it soon and returns.
std::atomic<bool> gQuit{false};
// Serialises say() across the connection threads, so lines from different clients are never
// interleaved on stdout or in the log.
std::mutex gOutLock;
// Opened in append mode by main for --log; null means lines go to stdout only.
FILE *gLog = nullptr;
QString gDumpDir;

// Writes the line and a newline to stdout and, when open, the log, flushing both so a test reading
// the output sees each line at once; every line said goes to the log, the start lines and GET
// lines included.
void say(const QByteArray &line)
{
    std::lock_guard lock(gOutLock);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (gLog) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), gLog);
        std::fputc('\n', gLog);
        std::fflush(gLog);
    }
}

// Does nothing without --dump; a file that cannot be opened is skipped silently, and an existing
// file of the same name is overwritten.
void dump(const QString &name, const QByteArray &jpeg)
{
    if (gDumpDir.isEmpty())
        return;
    const QByteArray path = (gDumpDir + QLatin1Char('/') + name).toLocal8Bit();
    if (FILE *f = std::fopen(path.constData(), "wb")) {
        std::fwrite(jpeg.constData(), 1, static_cast<size_t>(jpeg.size()), f);
        std::fclose(f);
    }
}

// stallAfter and closeAfter use -1 for off because 0 is a real count: close:0 closes right after
// the response head, before any frame. The other members use 0 or false for off.
struct Fault {
    int stallAfter = -1;
    int closeAfter = -1;
    int garbage = 0;
    int truncateEvery = 0;
    int status = 0;
    bool chunked = false;
    int trickle = 0;
    bool silent = false;
};

// One item of --script: a span of still or moving frames lasting this many seconds.
struct Period {
    bool motion;
    double seconds;
};

// loop 0 means the Camera constructor derives the loop length from fps; auth is set by --user or
// --password alone, and the missing one then stays empty in the expected credentials.
struct CameraOptions {
    int port = 0;
    QByteArray path = "/video.mjpg";
    int width = 640, height = 480;
    double fps = 10;
    int quality = 75;
    QString content = QStringLiteral("shapes");
    std::vector<Period> script;
    bool app2 = true;
    bool auth = false;
    QString user, password;
    int loop = 0;
    Fault fault;
};

// Inserts the segment after the first two bytes of the encoder output, its start-of-image marker.
// The length is passed explicitly because the literal contains a zero byte, where a plain C-string
// conversion would stop.
QByteArray withApp2(const QByteArray &jpeg)
{
    static const QByteArray kApp2("\xFF\xE2\x00\x0E"
                                  "camsim-frame",
        16);
    return jpeg.left(2) + kApp2 + jpeg.mid(2);
}

// Each set bit in the digit's mask fills one bar of a seven-segment figure; vertical bars are half
// the height. Bar thickness is a fifth of the width but at least 2 px, so w = 40 gives t = 8.
void drawDigit(QPainter &p, int digit, int x, int y, int w, int h)
{
    // Seven segments: a b c d e f g.
    static const int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const int t = std::max(2, w / 5);
    const int m = kSegments[digit % 10];
    const QColor c(255, 230, 60);
    if (m & 0x01)
        p.fillRect(x, y, w, t, c);
    if (m & 0x02)
        p.fillRect(x + w - t, y, t, h / 2, c);
    if (m & 0x04)
        p.fillRect(x + w - t, y + h / 2, t, h / 2, c);
    if (m & 0x08)
        p.fillRect(x, y + h - t, w, t, c);
    if (m & 0x10)
        p.fillRect(x, y + h / 2, t, h / 2, c);
    if (m & 0x20)
        p.fillRect(x, y, t, h / 2, c);
    if (m & 0x40)
        p.fillRect(x, y + h / 2 - t / 2, w, t, c);
}

// Encodes the still frame and, for shapes or a script, the whole motion loop in the constructor,
// on the main thread before any listener opens. frame() then maps a tick to a shared, read-only
// buffer for every client of this camera; only the clock content encodes later, at most once a
// second, under m_clockLock.
class Camera {
public:
    Camera(int index, CameraOptions options) : m_index(index), m_opt(std::move(options))
    {
        // With fps 10 the loop is 20 frames; fps 0.5 rounds to 1 and is raised to 2, and fps 100
        // gives 200, cut to 100.
        const int loop = m_opt.loop > 0 ? m_opt.loop : std::clamp(static_cast<int>(std::lround(2 * m_opt.fps)), 2, 100);
        // The still frame is always encoded, because scripts fall back to it as well as the still
        // content.
        m_still = encode(scene(-1, loop));
        dump(QStringLiteral("cam%1-still.jpg").arg(m_index), m_still);
        // Motion frames are made only where frame() can reach motion(): the shapes content or a
        // script. Since the loop length is at least 1, m_motion is never empty there.
        const bool needsMotion = m_opt.content == QLatin1String("shapes") || !m_opt.script.empty();
        if (needsMotion) {
            for (int k = 0; k < loop; ++k) {
                m_motion.push_back(encode(scene(k, loop)));
                dump(QStringLiteral("cam%1-motion-%2.jpg").arg(m_index).arg(k, 3, 10, QLatin1Char('0')),
                    m_motion.back());
            }
        }
        // The tick clock starts after encoding, so tick times do not include the start-up work.
        m_start = Clock::now();
    }

    const CameraOptions &options() const { return m_opt; }
    int index() const { return m_index; }
    Clock::time_point start() const { return m_start; }
    Clock::duration interval() const
    {
        // fps 10 gives 100 ms; fractional fps such as 2.5 give 400 ms.
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_opt.fps));
    }

    // Frame of camera tick k; shared, never changed once made.
    std::shared_ptr<const QByteArray> frame(std::int64_t k)
    {
        // A script repeats over the sum of its periods. With "still:5,motion:3" at 10 fps, tick 65
        // is 6.5 s, 6.5 mod 8 is 6.5, past the 5 s still period by 1.5 s, inside the 3 s motion
        // period, so it gets a motion frame.
        if (!m_opt.script.empty()) {
            double cycle = 0;
            for (const Period &p : m_opt.script)
                cycle += p.seconds;
            double t = std::fmod(static_cast<double>(k) / m_opt.fps, cycle);
            for (const Period &p : m_opt.script) {
                if (t < p.seconds)
                    return p.motion ? motion(k) : still();
                t -= p.seconds;
            }
            return still();
        }
        if (m_opt.content == QLatin1String("clock"))
            return clockFrame();
        if (m_opt.content == QLatin1String("still"))
            return still();
        return motion(k);
    }

private:
    // call_once wraps the still frame in a shared pointer once, even with several connection
    // threads calling at the same time; every caller then receives the same buffer.
    std::shared_ptr<const QByteArray> still()
    {
        std::call_once(m_stillOnce, [this] { m_stillShared = std::make_shared<const QByteArray>(m_still); });
        return m_stillShared;
    }
    std::shared_ptr<const QByteArray> motion(std::int64_t k)
    {
        std::call_once(m_motionOnce, [this] {
            for (const QByteArray &f : m_motion)
                m_motionShared.push_back(std::make_shared<const QByteArray>(f));
        });
        // The tick wraps around the loop: with 20 frames, tick 45 serves loop frame 5.
        return m_motionShared[static_cast<size_t>(k % static_cast<std::int64_t>(m_motionShared.size()))];
    }
    // All clients in the same wall-clock second receive one buffer; the picture is redrawn and
    // re-encoded only when the second changes, and the lock also keeps m_encoder used by one
    // thread at a time.
    std::shared_ptr<const QByteArray> clockFrame()
    {
        const std::time_t now = std::time(nullptr);
        std::lock_guard lock(m_clockLock);
        if (now != m_clockSecond || !m_clock) {
            QImage image = scene(-1, 1);
            std::tm local{};
            localtime_r(&now, &local);
            QPainter p(&image);
            // At 640 px width each digit is 40 by 80 px with 20 px gaps.
            const int dw = std::max(6, m_opt.width / 16), dh = dw * 2, gap = dw / 2;
            const int digits[6] = {local.tm_hour / 10, local.tm_hour % 10, local.tm_min / 10, local.tm_min % 10,
                local.tm_sec / 10, local.tm_sec % 10};
            int x = gap;
            // For 640 px the black box is 6 * 60 + 60 = 420 px wide and 120 px high, enough for
            // six digits and the extra gaps.
            p.fillRect(0, 0, 6 * (dw + gap) + 3 * gap, dh + 2 * gap, Qt::black);
            for (int i = 0; i < 6; ++i) {
                drawDigit(p, digits[i], x, gap, dw, dh);
                // An extra gap after every second digit separates hours, minutes and seconds: at
                // 640 px the digits start at x = 20, 80, 160, 220, 300 and 360.
                x += dw + gap + (i % 2 ? gap : 0);
            }
            p.end();
            m_clock = std::make_shared<const QByteArray>(encode(image));
            m_clockSecond = now;
            // Named by the epoch second, so one file is dumped per distinct clock picture.
            dump(QStringLiteral("cam%1-clock-%2.jpg").arg(m_index).arg(static_cast<qint64>(now)), *m_clock);
        }
        return m_clock;
    }

    // Textured background and three shapes; phase k of a loop of n frames
    // moves them on closed paths so the loop has no jump. k < 0: at rest.
    QImage scene(int k, int n) const
    {
        // The background depends only on x and y, so every frame of a camera shares it and only
        // the shapes differ.
        const int w = m_opt.width, h = m_opt.height;
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                line[3 * x] = static_cast<uchar>(60 + (x * 90) / std::max(1, w) + ((x / 16 + y / 16) % 2) * 20);
                line[3 * x + 1] = static_cast<uchar>(80 + (y * 80) / std::max(1, h));
                line[3 * x + 2] = static_cast<uchar>(100 + ((x ^ y) & 31));
            }
        }
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Phase runs over one full turn, 2πk/n, so frame n would equal frame 0 and the loop
        // repeats without a jump; k < 0 uses phase 0.
        const double phase = k < 0 ? 0.0 : 2 * M_PI * k / n;
        // Shape size is a sixth of the shorter side, at least 4 px: 640x480 gives 80.
        const int s = std::max(4, std::min(w, h) / 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QPointF(w / 2.0 + w / 3.0 * std::sin(phase), h / 3.0), s, s);
        p.setBrush(QColor(40, 200, 60));
        p.drawRect(QRectF(w / 2.0 + w / 4.0 * std::cos(phase) - s / 2.0,
            h * 2 / 3.0 + h / 6.0 * std::sin(2 * phase) - s / 2.0, s, s));
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(QPointF(w / 4.0, h / 2.0 + h / 4.0 * std::sin(phase + 1)), s / 2.0, s / 2.0);
        p.end();
        return image;
    }

    QByteArray encode(const QImage &image)
    {
        QByteArray jpeg;
        m_encoder.encode(image, m_opt.quality, jpeg);
        // With --signature jfif the encoder output is served unchanged.
        return m_opt.app2 ? withApp2(jpeg) : jpeg;
    }

    const int m_index;
    const CameraOptions m_opt;
    JpegEncoder m_encoder; // used at start and, for the clock, under m_clockLock
    QByteArray m_still;
    std::vector<QByteArray> m_motion;
    std::once_flag m_stillOnce, m_motionOnce;
    std::shared_ptr<const QByteArray> m_stillShared;
    std::vector<std::shared_ptr<const QByteArray>> m_motionShared;
    std::mutex m_clockLock;
    std::shared_ptr<const QByteArray> m_clock; // guarded by m_clockLock
    std::time_t m_clockSecond = 0; // guarded by m_clockLock
    Clock::time_point m_start;
};

// --- Connections

class Connection {
public:
    // Owns the accepted socket: the destructor closes it, so the serve thread holding the
    // unique_ptr decides when the connection ends.
    explicit Connection(int fd) : m_fd(fd) { }
    ~Connection() { ::close(m_fd); }
    int fd() const { return m_fd; }

    // Sends everything unless the peer goes away or camsim quits.
    bool send(const char *data, size_t size)
    {
        while (size > 0) {
            if (gQuit.load())
                return false;
            // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE, and
            // MSG_DONTWAIT keeps the call from blocking, so gQuit is checked between tries.
            const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            // On a full send buffer or an interruption, waits up to 200 ms for room and tries
            // again; a zero return or any other error ends with false.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd pfd{m_fd, POLLOUT, 0};
                ::poll(&pfd, 1, 200);
                continue;
            }
            return false;
        }
        return true;
    }
    bool send(const QByteArray &bytes) { return send(bytes.constData(), static_cast<size_t>(bytes.size())); }

    // Reads until the blank line ending the request head; false on EOF/time-out.
    bool readHead(QByteArray &head, QByteArray &rest)
    {
        // Gives up after 15 s or once more than 64 KiB arrives without a blank line.
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        char buf[4096];
        while (!gQuit.load() && Clock::now() < deadline) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end >= 0) {
                // head keeps the last header line's CRLF and rest starts after the blank line: for
                // "GET / HTTP/1.1\r\nHost: x\r\n\r\nabc", head ends with "x\r\n" and rest is
                // "abc", the first body bytes.
                head = m_in.left(end + 2);
                rest = m_in.mid(end + 4);
                m_in.clear();
                return true;
            }
            if (m_in.size() > 65536)
                return false;
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 200) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            m_in.append(buf, n);
        }
        return false;
    }

    // Appends to whatever body already holds, such as the bytes that came with the head, and
    // receives in blocks of up to 4 KiB until length is reached, the peer closes, or 15 s pass.
    bool readBody(QByteArray &body, qsizetype length)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        char buf[4096];
        while (body.size() < length && !gQuit.load() && Clock::now() < deadline) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 200) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            body.append(buf, n);
        }
        return body.size() >= length;
    }

    // True while the peer keeps the connection open.
    bool peerOpen()
    {
        // A zero-timeout poll: nothing to read means the peer is still there. Readable data is
        // read and dropped, still counting as open; a recv of 0 (orderly close) or an error counts
        // as gone.
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0)
            return true;
        char buf[512];
        return ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) > 0;
    }

private:
    int m_fd;
    QByteArray m_in;
};

// One listening socket per distinct port; port holds the port actually bound, which getsockname
// supplies when 0 was asked for.
struct Listener {
    int fd = -1;
    int port = 0;
    std::vector<Camera *> cameras;
};

// Matches the header name without regard to case against a lowercase name; lines are split on LF
// and trimmed, so the CR is dropped. The first matching line wins, and an absent header gives an
// empty array.
QByteArray header(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray reason(int status)
{
    // Only these codes get a reason phrase; 400 and 405, also sent by serve, and any --fault
    // status not listed get "Error".
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// extra must end in CRLF, as the WWW-Authenticate line does; the result of the send is not
// checked, since the connection is closed right after.
void sendSimple(Connection &c, int status, const QByteArray &body, const QByteArray &extra = {})
{
    c.send("HTTP/1.0 " + QByteArray::number(status) + " " + reason(status) + "\r\nContent-Type: text/plain\r\n" + extra
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// Sleeps in 100 ms slices so gQuit is seen, returning early when it is set.
void sleepUntil(Clock::time_point t)
{
    while (!gQuit.load()) {
        const auto now = Clock::now();
        if (now >= t)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(t - now, std::chrono::milliseconds(100)));
    }
}

void serveStream(Connection &c, Camera &cam, const QByteArray &peer)
{
    const CameraOptions &o = cam.options();
    const Fault &f = o.fault;
    // silent answers nothing at all, not even a status line, and only waits for the client to hang
    // up.
    if (f.silent) {
        while (!gQuit.load() && c.peerOpen())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    if (f.status) {
        sendSimple(c, f.status, "camsim: fault status\r\n");
        return;
    }
    int one = 1;
    ::setsockopt(c.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    QByteArray head = "HTTP/1.1 200 OK\r\nServer: camsim\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                      "Content-Type: multipart/x-mixed-replace; boundary=camsimboundary\r\n";
    if (f.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    head += "\r\n";
    if (!c.send(head))
        return;
    say("GET " + o.path + " camera=" + QByteArray::number(cam.index()) + " peer=" + peer);

    // Seeded from the camera index and the time, so garbage bytes differ between cameras and runs.
    std::mt19937 random(
        static_cast<unsigned>(cam.index() * 7919 + std::chrono::system_clock::now().time_since_epoch().count()));
    const auto interval = cam.interval();
    // Ticks are counted from the camera's start, not the connection's, so every client of a camera
    // gets the same frame at the same time; the +1 is the next tick due. At 100 ms, a client
    // connecting 1.234 s in starts with tick 13, due at 1.3 s.
    std::int64_t tick = (Clock::now() - cam.start()) / interval + 1;
    int sent = 0;
    QByteArray part;
    while (!gQuit.load()) {
        auto due = cam.start() + tick * interval;
        // A reader more than a second behind jumps to the next tick from now, so the frames in
        // between are dropped instead of sent late.
        if (Clock::now() - due > std::chrono::seconds(1)) { // a slow reader skips frames
            tick = (Clock::now() - cam.start()) / interval + 1;
            due = cam.start() + tick * interval;
        }
        sleepUntil(due);
        // Both counts are checked after the wait and before the frame: close:N and stall:N each
        // send exactly N frames.
        if (f.closeAfter >= 0 && sent >= f.closeAfter)
            return;
        if (f.stallAfter >= 0 && sent >= f.stallAfter) {
            while (!gQuit.load() && c.peerOpen())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;
        }
        const std::shared_ptr<const QByteArray> frame = cam.frame(tick);
        qsizetype length = frame->size();
        // Counting from 1, truncate:3 cuts the 3rd, 6th, 9th frame and so on; Content-Length
        // states the cut length, so the part is well-formed apart from the image.
        const bool truncated = f.truncateEvery > 0 && (sent + 1) % f.truncateEvery == 0;
        if (truncated)
            length = length / 2;
        part = "--camsimboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(length)
            + "\r\n\r\n";
        part.append(frame->constData(), length);
        part += "\r\n";
        if (f.garbage > 0) {
            for (int i = 0; i < f.garbage; ++i)
                part.append(static_cast<char>(random() % 0xFF)); // never FF: no false markers
            part += "\r\n";
        }
        if (f.chunked)
            part = QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        bool ok;
        // Writes B bytes, then sleeps until the matching share of 80% of the interval: at 100 ms,
        // a 10000-byte part with B = 1000 is paced 8 ms per piece.
        if (f.trickle > 0) {
            ok = true;
            const auto start = Clock::now();
            const auto spread = interval * 8 / 10;
            for (qsizetype at = 0; ok && at < part.size(); at += f.trickle) {
                const qsizetype n = std::min<qsizetype>(f.trickle, part.size() - at);
                ok = c.send(part.constData() + at, static_cast<size_t>(n));
                sleepUntil(start + spread * (at + n) / part.size());
            }
        } else {
            ok = c.send(part);
        }
        // A failed send ends the stream; the socket closes when serve's Connection is destroyed.
        if (!ok)
            return;
        ++sent;
        ++tick;
    }
}

// Runs on a thread of its own per connection and answers one request only.
void serve(std::unique_ptr<Connection> c, Listener *listener, QByteArray peer)
{
    QByteArray head, rest;
    if (!c->readHead(head, rest))
        return;
    // The request line must have a method, a target and a version; anything shorter gets 400.
    const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
    if (words.size() < 3) {
        sendSimple(*c, 400, "bad request\r\n");
        return;
    }
    const QByteArray method = words[0];
    QByteArray path = words[1];
    if (path.startsWith("http://")) { // request through a proxy
        const qsizetype slash = path.indexOf('/', 7);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    // The query is dropped for matching only: "/config?x=1" matches as "/config".
    const QByteArray plainPath = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));

    Camera *cam = nullptr;
    bool command = false;
    // The first camera in listener order that matches wins. For a stream path "/cam2/video.mjpg",
    // dir is "/cam2/", so "/cam2/config" is its command path; "/config" and "/pantilt" at the root
    // go to the first camera on the listener.
    for (Camera *candidate : listener->cameras) {
        const QByteArray &streamPath = candidate->options().path;
        const QByteArray dir = streamPath.left(streamPath.lastIndexOf('/') + 1);
        if (plainPath == streamPath) {
            cam = candidate;
            break;
        }
        if (plainPath == "/config" || plainPath == "/pantilt" || plainPath == dir + "config"
            || plainPath == dir + "pantilt") {
            cam = candidate;
            command = true;
            break;
        }
    }
    if (!cam) {
        sendSimple(*c, 404, "no such path\r\n");
        return;
    }
    const CameraOptions &o = cam->options();
    const QByteArray authorization = header(head, "authorization");
    // Built even without authentication but compared only when auth is on, as an exact string
    // including "Basic ".
    const QByteArray expected = "Basic " + (o.user + QLatin1Char(':') + o.password).toUtf8().toBase64();
    if (o.auth && authorization != expected) {
        say("AUTH-REFUSED " + method + " " + plainPath + " camera=" + QByteArray::number(cam->index())
            + " peer=" + peer);
        sendSimple(*c, 401, "authentication required\r\n", "WWW-Authenticate: Basic realm=\"camsim\"\r\n");
        return;
    }
    // Without a Content-Length the logged body is just what arrived with the head; with one,
    // readBody's result is not checked, so a short body is still logged and answered "OK".
    if (method == "POST" && command) {
        QByteArray body = rest;
        const QByteArray lengthText = header(head, "content-length");
        if (!lengthText.isEmpty())
            c->readBody(body, lengthText.toLongLong());
        say("POST " + plainPath + " camera=" + QByteArray::number(cam->index())
            + " port=" + QByteArray::number(listener->port) + " content-type=" + header(head, "content-type")
            + " version=" + words[2].trimmed() + " body=" + body);
        sendSimple(*c, 200, "OK");
        return;
    }
    // Any other pairing, such as GET on a command path or POST on the stream path, gets 405.
    if (method == "GET" && !command) {
        serveStream(*c, *cam, peer);
        return;
    }
    sendSimple(*c, 405, "method not allowed\r\n");
}

// out is left unchanged when the text is not a number or lies outside min..max.
bool parseInt(const QString &text, int &out, int min, int max)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    std::vector<CameraOptions> cameras;
    double duration = 0;
    QString logPath;
    // Options before the first --camera create camera 1 on first use, and each --camera appends
    // another: "--fps 5 --camera --fps 2" gives camera 1 at 5 fps and camera 2 at 2 fps, while a
    // leading "--camera" just starts camera 1.
    auto current = [&]() -> CameraOptions & {
        if (cameras.empty())
            cameras.emplace_back();
        return cameras.back();
    };
    // Errors end with exit status 2; --help exits with 0.
    auto fail = [](const QString &message) {
        std::fprintf(stderr, "camsim: %s\nTry camsim --help.\n", message.toLocal8Bit().constData());
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Consumes the next argument, advancing i past it; false when the option is last.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelpText, stdout);
            return 0;
        } else if (a == QLatin1String("--camera")) {
            cameras.emplace_back();
        } else if (a == QLatin1String("--log")) {
            if (!value(logPath))
                return fail(QStringLiteral("--log needs a file"));
        } else if (a == QLatin1String("--dump")) {
            if (!value(gDumpDir))
                return fail(QStringLiteral("--dump needs a folder"));
        } else if (a == QLatin1String("--duration")) {
            bool ok = false;
            // The comma expression stores the number first, then tests the conversion flag; zero
            // or negative seconds also fail.
            if (!value(v) || (duration = v.toDouble(&ok), !ok) || duration <= 0)
                return fail(QStringLiteral("--duration needs seconds"));
        } else if (a == QLatin1String("--port")) {
            if (!value(v) || !parseInt(v, current().port, 0, 65535))
                return fail(QStringLiteral("bad --port"));
        } else if (a == QLatin1String("--path")) {
            if (!value(v) || !v.startsWith(QLatin1Char('/')))
                return fail(QStringLiteral("--path must start with /"));
            current().path = v.toUtf8();
        } else if (a == QLatin1String("--size")) {
            const QStringList wh = value(v) ? v.split(QLatin1Char('x')) : QStringList();
            if (wh.size() != 2 || !parseInt(wh[0], current().width, 8, 8192)
                || !parseInt(wh[1], current().height, 8, 8192))
                return fail(QStringLiteral("bad --size, expected WxH"));
        } else if (a == QLatin1String("--fps")) {
            bool ok = false;
            if (!value(v) || (current().fps = v.toDouble(&ok), !ok) || current().fps <= 0 || current().fps > 1000)
                return fail(QStringLiteral("bad --fps"));
        } else if (a == QLatin1String("--quality")) {
            if (!value(v) || !parseInt(v, current().quality, 1, 100))
                return fail(QStringLiteral("bad --quality"));
        } else if (a == QLatin1String("--loop")) {
            if (!value(v) || !parseInt(v, current().loop, 1, 1000))
                return fail(QStringLiteral("bad --loop"));
        } else if (a == QLatin1String("--content")) {
            if (!value(v)
                || !QStringList{QStringLiteral("shapes"), QStringLiteral("clock"), QStringLiteral("still")}.contains(v))
                return fail(QStringLiteral("--content is shapes, clock or still"));
            current().content = v;
        } else if (a == QLatin1String("--script")) {
            if (!value(v))
                return fail(QStringLiteral("--script needs a value"));
            // A later --script replaces the camera's earlier one; empty items from doubled commas
            // are skipped.
            current().script.clear();
            for (const QString &item : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList kv = item.trimmed().split(QLatin1Char(':'));
                bool ok = false;
                // An item without exactly one colon leaves ok false and is refused.
                const double seconds = kv.size() == 2 ? kv[1].toDouble(&ok) : 0;
                if (!ok || seconds <= 0 || (kv[0] != QLatin1String("still") && kv[0] != QLatin1String("motion")))
                    return fail(QStringLiteral("bad --script item: %1").arg(item));
                current().script.push_back({kv[0] == QLatin1String("motion"), seconds});
            }
        } else if (a == QLatin1String("--signature")) {
            if (!value(v) || (v != QLatin1String("app2") && v != QLatin1String("jfif")))
                return fail(QStringLiteral("--signature is app2 or jfif"));
            current().app2 = v == QLatin1String("app2");
        } else if (a == QLatin1String("--user")) {
            if (!value(current().user))
                return fail(QStringLiteral("--user needs a value"));
            current().auth = true;
        } else if (a == QLatin1String("--password")) {
            if (!value(current().password))
                return fail(QStringLiteral("--password needs a value"));
            current().auth = true;
        } else if (a == QLatin1String("--fault")) {
            if (!value(v))
                return fail(QStringLiteral("--fault needs a value"));
            Fault &f = current().fault;
            // Repeated --fault options add up on the same camera; a repeated name replaces its
            // earlier number.
            const QStringList kv = v.split(QLatin1Char(':'));
            const QString name = kv[0];
            int n = 0;
            const bool hasNumber = kv.size() == 2 && parseInt(kv[1], n, 0, 100000000);
            if (name == QLatin1String("chunked") && kv.size() == 1)
                f.chunked = true;
            else if (name == QLatin1String("silent") && kv.size() == 1)
                f.silent = true;
            else if (name == QLatin1String("stall") && hasNumber)
                f.stallAfter = n;
            else if (name == QLatin1String("close") && hasNumber)
                f.closeAfter = n;
            else if (name == QLatin1String("garbage") && hasNumber)
                f.garbage = n;
            else if (name == QLatin1String("truncate") && hasNumber && n > 0)
                f.truncateEvery = n;
            else if (name == QLatin1String("status") && hasNumber && n >= 100 && n <= 999)
                f.status = n;
            else if (name == QLatin1String("trickle") && hasNumber && n > 0)
                f.trickle = n;
            else
                return fail(QStringLiteral("bad --fault: %1").arg(v));
        } else {
            return fail(QStringLiteral("unknown option %1").arg(a));
        }
    }
    // With no camera options at all, one camera with the defaults is served.
    if (cameras.empty())
        cameras.emplace_back();
    if (!logPath.isEmpty()) {
        gLog = std::fopen(logPath.toLocal8Bit().constData(), "a");
        if (!gLog)
            return fail(QStringLiteral("cannot open log %1").arg(logPath));
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::unique_ptr<Camera>> cams;
    // Cameras are numbered from 1 in command-line order; all frames are encoded here, before any
    // port opens, so "camsim ready" means every camera can serve at once.
    for (size_t i = 0; i < cameras.size(); ++i)
        cams.push_back(std::make_unique<Camera>(static_cast<int>(i + 1), cameras[i]));

    std::vector<std::unique_ptr<Listener>> listeners;
    for (auto &cam : cams) {
        Listener *shared = nullptr;
        // Only a non-zero port is shared; each camera with port 0 gets its own listener on its own
        // free port.
        for (auto &l : listeners)
            if (cam->options().port != 0 && l->port == cam->options().port)
                shared = l.get();
        if (!shared) {
            auto l = std::make_unique<Listener>();
            l->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(l->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, by design
            addr.sin_port = htons(static_cast<uint16_t>(cam->options().port));
            if (::bind(l->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(l->fd, 64) != 0)
                return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                                .arg(cam->options().port)
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
            socklen_t len = sizeof addr;
            ::getsockname(l->fd, reinterpret_cast<sockaddr *>(&addr), &len);
            l->port = ntohs(addr.sin_port);
            listeners.push_back(std::move(l));
            shared = listeners.back().get();
        }
        shared->cameras.push_back(cam.get());
        // These lines, then "camsim ready" once every listener is bound, are what callers read to
        // learn the ports and paths.
        say("camsim camera " + QByteArray::number(cam->index()) + " port " + QByteArray::number(shared->port) + " path "
            + cam->options().path);
    }
    say("camsim ready");

    std::mutex threadsLock;
    // Serve threads are never detached: one is kept per connection until shutdown, so the vector
    // grows with each accepted client.
    std::vector<std::thread> threads; // guarded by threadsLock
    std::vector<std::thread> acceptors;
    for (auto &l : listeners) {
        // One acceptor per listener, polling 200 ms at a time so it notices gQuit.
        acceptors.emplace_back([&, listener = l.get()] {
            while (!gQuit.load()) {
                pollfd pfd{listener->fd, POLLIN, 0};
                if (::poll(&pfd, 1, 200) <= 0)
                    continue;
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                const int fd = ::accept4(listener->fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                // Only the client's port number is used as its name in the output lines.
                const QByteArray peerText = QByteArray::number(ntohs(peer.sin_port));
                std::lock_guard lock(threadsLock);
                threads.emplace_back(serve, std::make_unique<Connection>(fd), listener, peerText);
            }
        });
    }

    if (duration > 0) {
        // The duration is split into whole seconds and nanoseconds, 2.5 becoming {2, 500000000};
        // the wait ends early on SIGINT or SIGTERM.
        timespec limit{static_cast<time_t>(duration), static_cast<long>((duration - std::floor(duration)) * 1e9)};
        sigtimedwait(&stopSignals, nullptr, &limit);
    } else {
        int received = 0;
        sigwait(&stopSignals, &received);
    }
    // Acceptors are joined before the serve threads, so nothing is added to threads while it is
    // joined; listening sockets and the log close only after every thread has ended.
    gQuit.store(true);
    for (auto &t : acceptors)
        t.join();
    {
        std::lock_guard lock(threadsLock);
        for (auto &t : threads)
            t.join();
    }
    for (auto &l : listeners)
        ::close(l->fd);
    if (gLog)
        std::fclose(gLog);
    return 0;
}
