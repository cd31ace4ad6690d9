#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 2000;
constexpr int kWriteTimeoutMs = 2000;
} // namespace

SingleInstance::SingleInstance(QString socketPath) : m_socketPath(std::move(socketPath))
{
    if (m_socketPath.isEmpty())
        m_socketPath = defaultSocketPath();
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    // The runtime folder is private to the user (0700), so another user can
    // neither see nor take over the socket.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/uoculant-%1.instance").arg(::getuid());
}

QString SingleInstance::socketPathForFolder(const QString &folder)
{
    // A digest keeps the name short (socket paths are limited to 107 bytes)
    // and the same for every spelling of the folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(
        QFile::encodeName(canonical.isEmpty() ? folder : canonical), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    QString path = defaultSocketPath();
    path.chop(int(sizeof(".instance")) - 1);
    return path + QLatin1Char('-') + QString::fromLatin1(digest) + QStringLiteral(".instance");
}

bool SingleInstance::claim(const QStringList &arguments)
{
    // Two starts at the same moment must not both decide they are first.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(10000))
        return !handOver(arguments);

    if (handOver(arguments))
        return false;

    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered, so the socket file is a crashed instance's.
        QLocalServer::removeServer(m_socketPath);
        m_server->listen(m_socketPath);
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] { peer->readAll(); });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (onActivate)
                onActivate();
        }
    });
    return true;
}

bool SingleInstance::handOver(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kWriteTimeoutMs)) { }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}
