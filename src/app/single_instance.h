#pragma once
// One running station per user. The first start listens on a local socket
// in the user's runtime folder; a later start connects, hands over its
// command line and ends before it opens or writes anything.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance {
public:
    // socketPath empty: the default per-user path.
    explicit SingleInstance(QString socketPath = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process became the one instance and now listens.
    // False when another instance runs: the arguments were handed to it.
    // A socket left behind by a crashed instance is replaced.
    bool claim(const QStringList &arguments);

    // Raised on the main thread when a later start has connected; its
    // command line is read and ignored.
    std::function<void()> onActivate;

    static QString defaultSocketPath();
    // The socket of a station on a folder of its own (--config-dir): one
    // station per folder.
    static QString socketPathForFolder(const QString &folder);
    QString socketPath() const { return m_socketPath; }

private:
    bool handOver(const QStringList &arguments);

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
