#pragma once
// Common machinery of the e-mail and FTP workers: a named thread that wakes
// on an interval, reaches the main thread by synchronous calls, and stops
// without the main thread ever waiting on network work.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class NotifierThread {
public:
    virtual ~NotifierThread();
    NotifierThread(const NotifierThread &) = delete;
    NotifierThread &operator=(const NotifierThread &) = delete;

    // Called on the main thread with each message text (a failure line).
    // Assign before start(); clear after stop().
    std::function<void(const QString &text)> onMessage;

    // Time between passes; 5000 ms unless changed before start().
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    // Main thread, before start(). A PEM file of the certificates TLS
    // servers are checked against instead of the system's store; empty (the
    // default) means the system's store.
    void setTrustedCertificates(const QString &pemFile);

    // Main thread. Starts the worker once.
    void start();
    // Main thread. From now on nothing more is sent; a transfer in progress
    // is aborted. Returns at once: the join happens in the destructor, which
    // then waits at most for libcurl to notice (well under a second).
    void stop();

protected:
    // name: the thread's name as the system shows it (15 characters at most).
    explicit NotifierThread(const char *name);

    // The derived destructor calls this first, so the worker is gone before
    // the members it uses.
    void stopAndJoin();

    // Worker thread: whether a pass has anything to do, and the pass itself.
    virtual bool hasWork() = 0;
    virtual void runPass() = 0;

    // Worker thread: runs fn on the main thread and waits for it. Returns
    // false without fn having run when the thread was stopped meanwhile, so
    // a main thread that is shutting down never deadlocks against the worker.
    // fn may use the caller's locals: it never runs after false is returned.
    bool callMain(const std::function<void()> &fn);
    // Worker thread: hands one text to onMessage, synchronously.
    void deliver(const QString &text);

    bool stopping() const;

    // Worker thread: TLS whenever the server offers it, its certificate
    // checked against the trusted certificates and the host name.
    void useTls(CURL *h) const;
    // Whether a failed transfer means the server's certificate was refused.
    static bool certificateRefused(CURLcode rc);
    // The failure text the operator reads for a refused certificate.
    static QString untrustedText(const QString &host);

    // libcurl progress callback (CURLOPT_XFERINFOFUNCTION) whose client data
    // is this object: aborts a transfer once stop() was called.
    static int curlProgress(void *self, long long, long long, long long, long long);

private:
    void run();

    const char *m_name;
    QByteArray m_trustedCertificates; // set before start(), read-only after
    std::chrono::milliseconds m_interval{5000};
    // Lives on the main thread: calls posted to it run there. Destroyed after
    // the join, which drops any call still pending.
    QObject m_context;
    std::thread m_thread;

    // --- The following fields are protected by m_mutex ---
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // stop requested, or a main-thread call finished
    bool m_stop = false;
    unsigned m_callsDone = 0;
};
