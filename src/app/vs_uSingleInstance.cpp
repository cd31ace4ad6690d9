/*
 * Lets one process per user own a local socket, and makes later starts pass their command line to
 * it instead. Claim first makes competing starts take turns on a lock file beside the socket. It
 * then tries HandOver as a client, and only when nobody answers does it create the listening
 * server. Each later connection to that server raises OnActivate. The socket path is fixed at
 * construction.
 */
#include "app/vs_uSingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
// How long HandOver waits for a listener to accept; no answer within this time counts as no
// running instance.
constexpr int ConnectTimeoutMs = 2000;
// Limit for each wait on the hand-over bytes leaving and on the disconnect finishing.
constexpr int WriteTimeoutMs = 2000;
} // namespace

TSingleInstance::TSingleInstance(QString socketPath) : m_socketPath(std::move(socketPath))
{
    if (m_socketPath.isEmpty())
        m_socketPath = DefaultSocketPath();
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DefaultSocketPath()
{
    // The runtime folder is private to the user (0700), so another user can
    // neither see nor take over the socket.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // The user's numeric ID keeps users apart even in the shared temporary folder: uid 1000 gives
    // <folder>/uoculant-1000.instance.
    return folder + QStringLiteral("/uoculant-%1.instance").arg(::getuid());
}

bool TSingleInstance::Claim(const QStringList &arguments)
{
    // Two starts at the same moment must not both decide they are first.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    // The lock file is released when lock leaves scope at the end of Claim. If it cannot be had
    // within 10 seconds, only a hand-over is tried, and Claim returns its negation.
    if (!lock.tryLock(10000))
        return !HandOver(arguments);

    // With the lock held, a successful connect means an instance already listens.
    if (HandOver(arguments))
        return false;

    m_server = std::make_unique<QLocalServer>();
    // UserAccessOption restricts the socket to the owning user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered, so the socket file is a crashed instance's.
        QLocalServer::removeServer(m_socketPath);
        m_server->listen(m_socketPath);
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        // Drains every queued connection and raises OnActivate once for each. Each peer's data is
        // read and dropped so its buffer does not fill, and the peer deletes itself once the other
        // side disconnects.
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] { peer->readAll(); });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (OnActivate)
                OnActivate();
        }
    });
    return true;
}

bool TSingleInstance::HandOver(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    // Arguments go one per line in UTF-8 with a closing newline: {"uoculant", "-x"} is sent as
    // "uoculant\n-x\n".
    socket.write(arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
    socket.flush();
    // Waits until the buffer is empty or a wait fails; once connected, the result is true either
    // way.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(WriteTimeoutMs)) {
    }
    socket.disconnectFromServer();
    // disconnectFromServer may finish at once, so the wait only happens when it has not.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(WriteTimeoutMs);
    return true;
}
