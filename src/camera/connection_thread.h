#pragma once
// Worker thread bound to one HTTP client, serving a small queue of requests:
// the camera stream (GET), form POSTs, and stop requests.
//
// Threads and locks:
//  - m_lock guards the queue, the stream address, the post response and
//    m_terminated; the worker copies what a request needs under it.
//  - onData runs on the worker; set it before resume() and leave it.
//  - onFrameReady, onStop and onPostDone run on the main thread while the
//    worker waits (notifyFrameReady and friends). They are read only on the
//    main thread, so the owner may change or clear them there at any time.
//  - The destructor (on the main thread) releases a worker waiting for the
//    main thread without running the notification, disconnects the client
//    until the worker has left its request, and joins it. So destroying the
//    owner inside a notification, or while a GET runs, neither deadlocks nor
//    leaves a thread behind. Worker-side code that calls notifyFrameReady
//    should hold the thread's address, not the owning unique_ptr: reset()
//    clears the pointer before the destructor has stopped the worker.

#include "common/byte_buffer.h"
#include "net/http_client.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ConnectionThread {
public:
    enum class ConnectionRequest : std::uint8_t { None = 0, Get = 1, Stop = 2, Post = 3 };

    // Created suspended: assign the notifications, then resume(). The thread
    // shares the client with its owner, so the client outlives the thread.
    ConnectionThread(std::shared_ptr<HttpClient> client, const QString &name);
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread &) = delete;
    ConnectionThread &operator=(const ConnectionThread &) = delete;

    void resume();

    // Main thread. Receive mode 1 is parsed mode, anything else raw mode
    // (from the model's configProcess); the mode applies from the next GET.
    void queueGet(const QString &url, int receiveMode);
    void queuePost(const QString &url, const QStringList &fields);
    void queueStop();
    // Empties the queue and raises onStop at once, on the calling (main) thread.
    void abort();
    // Sets the terminate flag: the loop ends after the request in hand.
    void terminate();

    bool isBusy() const { return currentRequest() != ConnectionRequest::None; }
    ConnectionRequest currentRequest() const { return m_current.load(); }
    QString postResponse() const;
    HttpClient &client() const { return *m_client; }

    // Worker thread: raises onFrameReady on the main thread and waits for it.
    void notifyFrameReady();

    std::function<void(ConnectionThread &, const std::uint8_t *data, std::int64_t count)> onData;
    std::function<void(ConnectionThread &)> onFrameReady;
    std::function<void(ConnectionThread &)> onStop;
    std::function<void(ConnectionThread &, const QString &response)> onPostDone;
    // A GET ended (the camera closed or reset the stream, or it could not
    // start) and nothing else waits in the queue; why is the client's
    // lastError(), empty when the stream simply ended.
    std::function<void(ConnectionThread &)> onStreamEnded;

private:
    enum class Call { FrameReady, Stop, PostDone, StreamEnded };
    struct Request {
        ConnectionRequest kind = ConnectionRequest::None;
        QString url;
        QStringList fields;
    };
    struct Gate; // hand-over of main-thread calls; outlives the thread object

    void execute();
    void chunkHandler(ChunkedBuffer &stream);
    void blockHandler(const std::uint8_t *data, std::size_t count);
    void stopCheck();
    void callMain(Call call, const QString &text = QString());
    void runOnMain(Call call, const QString &text);
    // Sleeps up to ms, waking early when terminated; false when terminated.
    bool pause(int ms);

    const std::shared_ptr<HttpClient> m_client;
    const QString m_name;
    ChunkedBuffer m_receive; // worker only
    std::shared_ptr<Gate> m_gate;
    QObject *const m_receiver; // application-wide; null without a QCoreApplication
    std::thread m_thread;
    std::atomic<ConnectionRequest> m_current{ConnectionRequest::None};

    // --- Guarded by m_lock
    mutable std::mutex m_lock;
    std::condition_variable m_wake; // Terminate, and the worker's finish
    std::deque<Request> m_queue;
    QString m_streamUrl;
    QString m_postResponse;
    bool m_terminated = false;
    bool m_finished = false;
};
