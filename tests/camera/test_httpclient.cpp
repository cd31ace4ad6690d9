/*
 * Tests THttpClient against LoopServer, a local server that answers with a fixed reply and lets
 * the test read the request it got and count its connections. Stream clients do GETs in one of two
 * ways. When parsed, the body goes to the target stream; with the receive hook on, OnBlock gets
 * every byte, the response head included. Command clients do POSTs and ignore both the hook and
 * the proxy. The tests cover POST body encoding, exact request headers, error kinds and statuses,
 * ending a blocked GET from another thread, and proxy use.
 */
#include "camera/vs_uHttpClient.h"
#include "loopserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Carries no Content-Length, so each reply built on it ends only when the server closes.
const QByteArray Ok200 = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

QString urlOf(const LoopServer &server, const char *path = "/video.mjpg")
{
    return QStringLiteral("http://") + QString::fromLatin1(server.address()) + QLatin1String(path);
}

// Returns the first line whose name matches case-insensitively, trimmed of the '\r' left by
// splitting on '\n', or an empty array when none does: "accept: x\r" matches "Accept".
QByteArray headerLine(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.trimmed();
    return {};
}

} // namespace

TEST(HttpClient, PostBodyEncoding)
{
    // A trailing & follows each line only when there are two or more; a single line is the body by
    // itself, encoded and trimmed.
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
        EXPECT_EQ(THttpClient::EncodePostBody(c.lines), c.body) << c.why;
}

TEST(HttpClient, GetSendsTheExactHeadersAndBasicAuthEvenWhenEmpty)
{
    // false checks parsed mode and true the receive hook; both runs must send the same request.
    for (bool raw : {false, true}) {
        LoopServer server(Ok200 + "body");
        auto client = THttpClient::NewStreamClient();
        client->SetReceiveHook(raw);
        QByteArray rawBytes;
        client->OnBlock = [&](const std::uint8_t *d, std::size_t n) { rawBytes.append(reinterpret_cast<const char *>(d), static_cast<qsizetype>(n)); };
        TMemoryStream target;
        client->Get(urlOf(server), target);
        const QByteArray request = server.request();
        EXPECT_TRUE(request.startsWith("GET /video.mjpg HTTP/1.1\r\n")) << request.constData();
        EXPECT_EQ(headerLine(request, "Accept"), "Accept: text/html, */*");
        EXPECT_EQ(headerLine(request, "User-Agent"), "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_EQ(headerLine(request, "Authorization"), "Authorization: Basic Og==") << "base64 of \":\"";
        if (raw) {
            EXPECT_EQ(rawBytes, Ok200 + "body") << "raw mode hands over the response head too";
            EXPECT_EQ(target.Size(), 0);
        } else {
            EXPECT_EQ(target.ToByteArray(), "body") << "a body without length is read until the close";
            EXPECT_TRUE(rawBytes.isEmpty());
        }
    }
}

TEST(HttpClient, PostIsHttp10TextPlainWithCredentials)
{
    LoopServer server(Ok200 + "done");
    auto client = THttpClient::NewCommandClient();
    client->SetCredentials(QStringLiteral("admin"), QStringLiteral("se cret"));
    const QString response = client->Post(urlOf(server, "/config"), {QStringLiteral("a=1"), QStringLiteral("b=x y")});
    EXPECT_EQ(response, QStringLiteral("done"));
    const QByteArray request = server.request();
    EXPECT_TRUE(request.startsWith("POST /config HTTP/1.0\r\n")) << request.constData();
    EXPECT_EQ(headerLine(request, "Content-Type"), "Content-Type: text/plain");
    // The space in the password stays as is inside the base64 credentials, while in the body the
    // space in "x y" turns into +.
    EXPECT_EQ(headerLine(request, "Authorization"), "Authorization: Basic " + QByteArray("admin:se cret").toBase64());
    EXPECT_TRUE(request.endsWith("\r\n\r\na=1&b=x+y&"));
}

TEST(HttpClient, ErrorStatusesRedirectsAndRefusedConnectionsFail)
{
    // Only 401 maps to Authentication; 500 and the unfollowed 302 both come back as Status with
    // their code.
    const struct {
        QByteArray reply;
        THttpError::Kind kind;
        int status;
    } cases[] = {
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror", THttpError::Status, 500},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", THttpError::Authentication, 401},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n", THttpError::Status, 302},
    };
    for (const auto &c : cases) {
        LoopServer server(c.reply);
        auto client = THttpClient::NewStreamClient();
        TMemoryStream target;
        try {
            client->Get(urlOf(server), target);
            // Reached only when Get returns without throwing.
            ADD_FAILURE() << "no error for " << c.status;
        } catch (const THttpError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.status;
            EXPECT_EQ(e.status(), c.status);
        }
        EXPECT_EQ(target.Size(), 0) << "an error body never reaches the target";
        EXPECT_EQ(client->LastStatus(), c.status);
        EXPECT_EQ(server.connections(), 1) << "redirects are not followed";
    }

    // A port nobody listens on: take a free one and close it again.
    int port;
    {
        LoopServer closed("");
        port = closed.port();
    }
    auto client = THttpClient::NewCommandClient();
    try {
        client->Post(QStringLiteral("http://127.0.0.1:%1/config").arg(port), {QStringLiteral("a=1")});
        ADD_FAILURE() << "post to a closed port succeeded";
    } catch (const THttpError &e) {
        EXPECT_EQ(e.kind(), THttpError::Connection);
    }
    client->SetReceiveHook(true); // command client has no hook: stays parsed
    EXPECT_FALSE(client->ReceiveHookOn());
}

TEST(HttpClient, DisconnectEndsAGetOnACameraThatNeverSends)
{
    for (bool raw : {false, true}) {
        // holdOpen keeps the connection open with nothing to send, so the GET can only end through
        // Disconnect.
        LoopServer server("", /*holdOpen=*/true);
        auto client = THttpClient::NewStreamClient();
        client->SetReceiveHook(raw);
        client->Disconnect(); // while idle: no effect on the next transfer
        // The GET runs on its own thread and returns the error kind it ended with; Other stands
        // for a GET that returned normally.
        auto result = std::async(std::launch::async, [&] {
            TMemoryStream target;
            try {
                client->Get(urlOf(server), target);
            } catch (const THttpError &e) {
                return e.kind();
            }
            return THttpError::Other;
        });
        server.request();
        // After 300 ms the GET must still be waiting; only then does the test call Disconnect from
        // this thread and expect Disconnected within ten seconds.
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "the GET waits for the camera";
        EXPECT_TRUE(client->Connected());
        client->Disconnect();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "raw " << raw;
        EXPECT_EQ(result.get(), THttpError::Disconnected);
        EXPECT_FALSE(client->Connected());
    }
}

TEST(HttpClient, StreamClientGoesThroughTheProxyAndTheCommandClientNever)
{
    for (bool raw : {false, true}) {
        LoopServer proxy(Ok200 + "via proxy");
        auto client = THttpClient::NewStreamClient();
        client->SetReceiveHook(raw);
        client->SetProxy({QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("pu"), QStringLiteral("pp")});
        client->OnBlock = [](const std::uint8_t *, std::size_t) {};
        TMemoryStream target;
        // The .invalid host cannot be resolved, so the reply can only come from the proxy, which
        // gets the full URL in the request line.
        client->Get(QStringLiteral("http://camera.invalid:8080/video.mjpg"), target);
        const QByteArray request = proxy.request();
        EXPECT_TRUE(request.startsWith("GET http://camera.invalid:8080/video.mjpg HTTP/1.1\r\n")) << request.constData();
        EXPECT_EQ(headerLine(request, "Proxy-Authorization"), "Proxy-Authorization: Basic " + QByteArray("pu:pp").toBase64());
        // The camera's Authorization header still goes with the request, alongside the proxy's
        // own.
        EXPECT_EQ(headerLine(request, "Authorization"), "Authorization: Basic Og==");
    }

    LoopServer proxy(Ok200);
    LoopServer camera(Ok200 + "direct");
    auto command = THttpClient::NewCommandClient();
    // The command client gets a proxy too, yet the POST reaches the camera directly and the proxy
    // sees no connection.
    command->SetProxy({QStringLiteral("127.0.0.1"), proxy.port(), {}, {}});
    EXPECT_EQ(command->Post(urlOf(camera, "/pantilt"), {QStringLiteral("x=1")}), QStringLiteral("direct"));
    EXPECT_EQ(proxy.connections(), 0);
}
