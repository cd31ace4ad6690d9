#pragma once
// A scripted one-connection-at-a-time HTTP peer on 127.0.0.1: records each
// request it receives and answers with fixed bytes (or nothing), so tests can
// see exactly what the clients send.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class LoopServer {
public:
    // reply: bytes sent after the request head (and body); holdOpen keeps the
    // connection open afterwards until the client closes it or the server ends.
    explicit LoopServer(QByteArray reply, bool holdOpen = false) : m_reply(std::move(reply)), m_holdOpen(holdOpen)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Without a listening socket every test that uses it would fail
        // later and obscurely: say so here.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            throw std::runtime_error("LoopServer: no listening socket on 127.0.0.1");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~LoopServer()
    {
        m_quit = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }

    // Waits for the n-th request (1-based) and returns it, head and body.
    QByteArray request(int n = 1, int timeoutMs = 20000)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return static_cast<int>(m_requests.size()) >= n; });
        return static_cast<int>(m_requests.size()) >= n ? m_requests[static_cast<size_t>(n - 1)] : QByteArray();
    }
    int connections()
    {
        std::lock_guard lock(m_lock);
        return static_cast<int>(m_requests.size());
    }

private:
    void run()
    {
        while (!m_quit) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            QByteArray in;
            char buf[4096];
            // Head, then as much body as Content-Length announces.
            for (;;) {
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end >= 0) {
                    const qsizetype at = in.toLower().indexOf("content-length:");
                    const qsizetype length = at >= 0 && at < end
                        ? in.mid(at + 15, in.indexOf('\r', at) - at - 15).trimmed().toLongLong()
                        : 0;
                    if (in.size() >= end + 4 + length)
                        break;
                }
                pollfd c{client, POLLIN, 0};
                if (m_quit)
                    break;
                if (::poll(&c, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, n);
            }
            {
                std::lock_guard lock(m_lock);
                m_requests.push_back(in);
            }
            m_changed.notify_all();
            if (!m_reply.isEmpty())
                ::send(client, m_reply.constData(), static_cast<size_t>(m_reply.size()), MSG_NOSIGNAL);
            while (m_holdOpen && !m_quit) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 50) > 0 && ::recv(client, buf, sizeof buf, 0) <= 0)
                    break;
            }
            ::close(client);
        }
    }

    QByteArray m_reply;
    bool m_holdOpen;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_requests; // guarded by m_lock
};
