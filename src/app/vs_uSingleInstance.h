#pragma once
// One running station per user. The first start listens on a local socket
// in the user's runtime folder; a later start connects, hands over its
// command line and ends before it opens or writes anything.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

class TSingleInstance {
public:
    // socketPath empty: the default per-user path.
    explicit TSingleInstance(QString socketPath = {});
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance &) = delete;
    TSingleInstance &operator=(const TSingleInstance &) = delete;

    // True when this process became the one instance and now listens.
    // False when another instance runs: the arguments were handed to it.
    // A socket left behind by a crashed instance is replaced.
    bool Claim(const QStringList &arguments);

    // Raised on the main thread when a later start has connected; its
    // command line is read and ignored.
    std::function<void()> OnActivate;

    static QString DefaultSocketPath();
    QString SocketPath() const { return m_socketPath; }

private:
    bool HandOver(const QStringList &arguments);

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
