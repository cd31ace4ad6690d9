/*
 * Checks HttpClient against LoopServer, a local server that answers with a given reply and records
 * the request and the number of connections. A stream client performs camera GETs: it either
 * parses the response into a ByteBuffer or, with the receive hook on, hands every received byte to
 * onBlock. A command client POSTs form lines and returns the body as text. The tests fix the exact
 * request lines and headers, the POST body encoding and the error kinds for statuses and refused
 * connections. They also check that disconnect from another thread ends a blocked GET, and that
 * only the stream client goes through a proxy.
 */
#include "loop_server.h"
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// An HTTP/1.0 reply without Content-Length, so the body ends only when the server closes.
const QByteArray kOk200 = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

QString urlOf(const LoopServer &server, const char *path = "/video.mjpg")
{
    return QStringLiteral("http://") + QString::fromLatin1(server.address()) + QLatin1String(path);
}

QByteArray headerLine(const QByteArray &request, const QByteArray &name)
{
    // Matches the header name without regard to case and returns the first such line with its \r
    // trimmed; returns empty when the header is absent.
    for (const QByteArray &line : request.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.trimmed();
    return {};
}

} // namespace

TEST(HttpClient, PostBodyEncoding)
{
    // Two or more lines are each followed by &, while a single line is the whole body with no &.
    // The value after the first = is percent-encoded, with + for a blank, and the whole body is
    // trimmed.
    const struct {
        QStringList lines;
        QByteArray body;
        const char *why;
    } cases[] = {
        {{"res=2", "comp=4", "fps=7", "save=1"}, "res=2&comp=4&fps=7&save=1&", "every line followed by &"},
        {{"PanTiltHorizontal=155", "PanTiltVertical=56", "PanTiltPositionMove=true", ""},
            "PanTiltHorizontal=155&PanTiltVertical=56&PanTiltPositionMove=true&&", "empty line adds an empty segment"},
        {{"only=a b"}, "only=a+b", "one line alone is the body"},
        {{"n=a&b=c/d", "save"}, "n=a%26b%3Dc%2Fd&save&", "value encoded, line without = kept"},
        {{"empty=", "x=\xc3\xa9"}, "empty=&x=%C3%A9&", "empty value kept, UTF-8 bytes as upper-case hex"},
        {{"  padded=1"}, "padded=1", "blanks around the body removed"},
        {{}, "", "no lines, no body"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HttpClient::encodePostBody(c.lines), c.body) << c.why;
}

TEST(HttpClient, GetSendsTheExactHeadersAndBasicAuthEvenWhenEmpty)
{
    // Runs once parsed and once with the receive hook on; both paths have to send the same
    // request.
    for (bool raw : {false, true}) {
        LoopServer server(kOk200 + "body");
        auto client = HttpClient::newStreamClient();
        client->setReceiveHook(raw);
        QByteArray rawBytes;
        // Collects what the hook hands over; in parsed mode nothing should arrive here.
        client->onBlock = [&](const std::uint8_t *d, std::size_t n) {
            rawBytes.append(reinterpret_cast<const char *>(d), static_cast<qsizetype>(n));
        };
        ByteBuffer target;
        client->get(urlOf(server), target);
        const QByteArray request = server.request();
        EXPECT_TRUE(request.startsWith("GET /video.mjpg HTTP/1.1\r\n")) << request.constData();
        EXPECT_EQ(headerLine(request, "Accept"), "Accept: text/html, */*");
        EXPECT_EQ(headerLine(request, "User-Agent"), "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
        // Authorization is sent even though no credentials were set, as Basic with an empty user
        // and password.
        EXPECT_EQ(headerLine(request, "Authorization"), "Authorization: Basic Og==") << "base64 of \":\"";
        if (raw) {
            EXPECT_EQ(rawBytes, kOk200 + "body") << "raw mode hands over the response head too";
            EXPECT_EQ(target.size(), 0);
        } else {
            EXPECT_EQ(target.toByteArray(), "body") << "a body without length is read until the close";
            EXPECT_TRUE(rawBytes.isEmpty());
        }
    }
}

TEST(HttpClient, PostIsHttp10TextPlainWithCredentials)
{
    LoopServer server(kOk200 + "done");
    auto client = HttpClient::newCommandClient();
    // The password contains a blank, which goes into the Basic value as it is, while the same
    // blank in the body becomes +.
    client->setCredentials(QStringLiteral("admin"), QStringLiteral("se cret"));
    const QString response = client->post(urlOf(server, "/config"), {QStringLiteral("a=1"), QStringLiteral("b=x y")});
    EXPECT_EQ(response, QStringLiteral("done"));
    const QByteArray request = server.request();
    EXPECT_TRUE(request.startsWith("POST /config HTTP/1.0\r\n")) << request.constData();
    EXPECT_EQ(headerLine(request, "Content-Type"), "Content-Type: text/plain");
    EXPECT_EQ(headerLine(request, "Authorization"), "Authorization: Basic " + QByteArray("admin:se cret").toBase64());
    // The body follows the blank line ending the head: b=x y becomes b=x+y, and both lines end
    // with &.
    EXPECT_TRUE(request.endsWith("\r\n\r\na=1&b=x+y&"));
}

TEST(HttpClient, ErrorStatusesRedirectsAndRefusedConnectionsFail)
{
    const struct {
        QByteArray reply;
        HttpError::Kind kind;
        int status;
    } cases[] = {
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror", HttpError::Kind::Status, 500},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", HttpError::Kind::Authentication, 401},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n",
            HttpError::Kind::Status, 302},
    };
    for (const auto &c : cases) {
        LoopServer server(c.reply);
        auto client = HttpClient::newStreamClient();
        ByteBuffer target;
        try {
            client->get(urlOf(server), target);
            ADD_FAILURE() << "no error for " << c.status;
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.status;
            EXPECT_EQ(e.status(), c.status);
        }
        // For each error status the body is not written to target, and lastStatus still reports
        // the code.
        EXPECT_EQ(target.size(), 0) << "an error body never reaches the target";
        EXPECT_EQ(client->lastStatus(), c.status);
        EXPECT_EQ(server.connections(), 1) << "redirects are not followed";
    }

    // A port nobody listens on: take a free one and close it again.
    int port;
    {
        // The server is destroyed at the end of this block, which frees its port with nothing
        // listening on it.
        LoopServer closed("");
        port = closed.port();
    }
    auto client = HttpClient::newCommandClient();
    try {
        client->post(QStringLiteral("http://127.0.0.1:%1/config").arg(port), {QStringLiteral("a=1")});
        ADD_FAILURE() << "post to a closed port succeeded";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Connection);
    }
    // Only the stream client honours the receive hook; the command client stays in parsed mode.
    client->setReceiveHook(true); // command client has no hook: stays parsed
    EXPECT_FALSE(client->receiveHookOn());
}

TEST(HttpClient, DisconnectEndsAGetOnACameraThatNeverSends)
{
    for (bool raw : {false, true}) {
        // holdOpen keeps the connection open without ever replying, so the GET blocks.
        LoopServer server("", /*holdOpen=*/true);
        auto client = HttpClient::newStreamClient();
        client->setReceiveHook(raw);
        client->disconnect(); // while idle: no effect on the next transfer
        // The GET runs on another thread and returns the error kind it ended with, or Other if it
        // ended without an error.
        auto result = std::async(std::launch::async, [&] {
            ByteBuffer target;
            try {
                client->get(urlOf(server), target);
            } catch (const HttpError &e) {
                return e.kind();
            }
            return HttpError::Kind::Other;
        });
        server.request();
        // A GET still running after 300 ms shows it is waiting on the silent camera.
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "the GET waits for the camera";
        EXPECT_TRUE(client->connected());
        // disconnect from this thread must end the blocked GET within 10 seconds with
        // Kind::Disconnected and leave the client not connected.
        client->disconnect();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "raw " << raw;
        EXPECT_EQ(result.get(), HttpError::Kind::Disconnected);
        EXPECT_FALSE(client->connected());
    }
}

TEST(HttpClient, StreamClientGoesThroughTheProxyAndTheCommandClientNever)
{
    for (bool raw : {false, true}) {
        LoopServer proxy(kOk200 + "via proxy");
        auto client = HttpClient::newStreamClient();
        client->setReceiveHook(raw);
        // Proxy host, port, user and password. The camera host ends in .invalid, which never
        // resolves, so the request can only arrive through the proxy.
        client->setProxy({QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("pu"), QStringLiteral("pp")});
        client->onBlock = [](const std::uint8_t *, std::size_t) {};
        ByteBuffer target;
        client->get(QStringLiteral("http://camera.invalid:8080/video.mjpg"), target);
        const QByteArray request = proxy.request();
        // Through a proxy, the request line carries the absolute URL rather than only the path.
        EXPECT_TRUE(request.startsWith("GET http://camera.invalid:8080/video.mjpg HTTP/1.1\r\n"))
            << request.constData();
        // Proxy credentials go in Proxy-Authorization, while the camera's empty Basic credentials
        // are still sent alongside.
        EXPECT_EQ(
            headerLine(request, "Proxy-Authorization"), "Proxy-Authorization: Basic " + QByteArray("pu:pp").toBase64());
        EXPECT_EQ(headerLine(request, "Authorization"), "Authorization: Basic Og==");
    }

    LoopServer proxy(kOk200);
    LoopServer camera(kOk200 + "direct");
    auto command = HttpClient::newCommandClient();
    // A command client given a proxy still posts straight to the camera: the reply is the camera's
    // body, and the proxy sees no connection.
    command->setProxy({QStringLiteral("127.0.0.1"), proxy.port(), {}, {}});
    EXPECT_EQ(command->post(urlOf(camera, "/pantilt"), {QStringLiteral("x=1")}), QStringLiteral("direct"));
    EXPECT_EQ(proxy.connections(), 0);
}
