/*
 * Tests SingleInstance on a socket path inside a temporary folder. A first claim on a path
 * succeeds, and a later claim on the same path fails and makes the first instance's onActivate
 * run. A socket file that nobody listens on does not block a claim, and the path is free again
 * once the owning instance is destroyed. All tests share one QCoreApplication and pump its events,
 * so the first instance can accept the second one's connection.
 */
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QCoreApplication &app()
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // the application; later calls return the same object.
    static int argc = 1;
    static char name[] = "test_singleinstance";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

bool processEventsUntil(const std::function<bool()> &done)
{
    // The loop runs events for up to 50 ms per round, with 30 seconds in all, and the condition is
    // checked once more at the end.
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// What a crashed instance leaves: a socket file that nobody listens on.
void leaveStaleSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled by {}, which supplies the terminator after the copied name.
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file; closing it without ever listening leaves a file that nobody
    // accepts on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

TEST(SingleInstance, LaterStartHandsOverAndTheFirstComesToTheFront)
{
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(path);
    int activations = 0;
    first.onActivate = [&] { ++activations; };
    ASSERT_TRUE(first.claim({QStringLiteral("uoculant")}));

    SingleInstance second(path);
    EXPECT_FALSE(second.claim({QStringLiteral("uoculant"), QStringLiteral("--anything")}));
    EXPECT_TRUE(processEventsUntil([&] { return activations == 1; }));
    // The lock file used during the check must be gone once the second claim has returned.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock"))) << "the start-up lock outlived the check";
}

TEST(SingleInstance, StaleSocketIsReplaced)
{
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    leaveStaleSocket(path);
    ASSERT_TRUE(QFile::exists(path));

    SingleInstance first(path);
    ASSERT_TRUE(first.claim({})) << "a crashed instance's socket must not block the next start";
    SingleInstance second(path);
    EXPECT_FALSE(second.claim({})) << "the replacement socket must answer";
}

TEST(SingleInstance, SocketGoesWithTheInstance)
{
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    {
        SingleInstance first(path);
        ASSERT_TRUE(first.claim({}));
    }
    SingleInstance next(path);
    EXPECT_TRUE(next.claim({}));
}
