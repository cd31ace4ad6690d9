#pragma once
// Worker thread bound to one HTTP client, serving a small queue of requests:
// the camera stream (GET), form POSTs, and stop requests.
//
// Threads and locks:
//  - m_lock guards the queue, the stream address, the post response and
//    m_terminated; the worker copies what a request needs under it.
//  - OnData runs on the worker; set it before Resume and leave it.
//  - OnFrameReady, OnStop and OnPostDone run on the main thread while the
//    worker waits (NotifyFrameReady and friends). They are read only on the
//    main thread, so the owner may change or clear them there at any time.
//  - The destructor (on the main thread) releases a worker waiting for the
//    main thread without running the notification, disconnects the client
//    until the worker has left its request, and joins it. So destroying the
//    owner inside a notification, or while a GET runs, neither deadlocks nor
//    leaves a thread behind. Worker-side code that calls NotifyFrameReady
//    should hold the thread's address, not the owning unique_ptr: reset()
//    clears the pointer before the destructor has stopped the worker.

#include "uMemoryStreamChunking.h"
#include "vs_uHttpClient.h"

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

class TCameraThread
{
public:
    enum TCameraRequest : std::uint8_t { crNone = 0, crGet = 1, crStop = 2, crPost = 3 };

    // Created suspended: assign the notifications, then Resume. The thread
    // shares the client with its owner, so the client outlives the thread.
    TCameraThread(std::shared_ptr<THttpClient> client, const QString &name);
    ~TCameraThread();
    TCameraThread(const TCameraThread &) = delete;
    TCameraThread &operator=(const TCameraThread &) = delete;

    void Resume();

    // Main thread. Receive mode 1 is parsed mode, anything else raw mode
    // (from the model's ConfigProcess); the mode applies from the next GET.
    void QueueGet(const QString &url, int receiveMode);
    void QueuePost(const QString &url, const QStringList &fields);
    void QueueStop();
    // Empties the queue and raises OnStop at once, on the calling (main) thread.
    void Abort();
    // Sets the terminate flag: the loop ends after the request in hand.
    void Terminate();

    bool IsBusy() const { return CurrentRequest() != crNone; }
    TCameraRequest CurrentRequest() const { return m_current.load(); }
    QString PostResponse() const;
    THttpClient &Client() const { return *m_client; }

    // Worker thread: raises OnFrameReady on the main thread and waits for it.
    void NotifyFrameReady();

    std::function<void(TCameraThread &, const std::uint8_t *data, std::int64_t count)> OnData;
    std::function<void(TCameraThread &)> OnFrameReady;
    std::function<void(TCameraThread &)> OnStop;
    std::function<void(TCameraThread &, const QString &response)> OnPostDone;

private:
    enum class Call { FrameReady, Stop, PostDone };
    struct Request {
        TCameraRequest kind = crNone;
        QString url;
        QStringList fields;
    };
    struct Gate; // hand-over of main-thread calls; outlives the thread object

    void Execute();
    void ChunkHandler(TMemoryStreamChunking &stream);
    void BlockHandler(const std::uint8_t *data, std::size_t count);
    void StopCheck();
    void CallMain(Call call, const QString &text = QString());
    void RunOnMain(Call call, const QString &text);
    // Sleeps up to ms, waking early when terminated; false when terminated.
    bool Pause(int ms);

    const std::shared_ptr<THttpClient> m_client;
    const QString m_name;
    TMemoryStreamChunking m_receive; // worker only
    std::shared_ptr<Gate> m_gate;
    QObject *const m_receiver; // application-wide; null without a QCoreApplication
    std::thread m_thread;
    std::atomic<TCameraRequest> m_current{crNone};

    // --- Guarded by m_lock
    mutable std::mutex m_lock;
    std::condition_variable m_wake; // Terminate, and the worker's finish
    std::deque<Request> m_queue;
    QString m_streamUrl;
    QString m_postResponse;
    bool m_terminated = false;
    bool m_finished = false;
};
