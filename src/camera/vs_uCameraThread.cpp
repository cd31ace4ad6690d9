#include "vs_uCameraThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <pthread.h>

#include <chrono>

namespace {

// A call handed to the main thread. Qt deletes the event on the main thread
// once delivered, so nothing of it is freed on the worker.
class TMainCallEvent : public QEvent
{
public:
    explicit TMainCallEvent(std::function<void()> run) : QEvent(Kind()), Run(std::move(run)) {}
    static QEvent::Type Kind()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    std::function<void()> Run;
};

// One receiver for all threads, living as long as the application, so a
// call still queued for a destroyed thread object lands somewhere valid.
class TMainCallReceiver : public QObject
{
public:
    using QObject::QObject;
    bool event(QEvent *e) override
    {
        if (e->type() != TMainCallEvent::Kind())
            return QObject::event(e);
        static_cast<TMainCallEvent *>(e)->Run();
        return true;
    }
};

QObject *MainCallReceiver()
{
    static QPointer<QObject> receiver; // main thread only
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!receiver) {
        if (QThread::currentThread() == app->thread()) {
            receiver = new TMainCallReceiver(app);
        } else {
            auto *r = new TMainCallReceiver;
            r->moveToThread(app->thread());
            receiver = r;
        }
    }
    return receiver;
}

} // namespace

struct TCameraThread::Gate {
    std::mutex lock;
    std::condition_variable done;
    // --- Guarded by lock
    bool closed = false;        // the thread object is going away: run nothing more
    std::uint64_t issued = 0;   // tickets handed out by the worker
    std::uint64_t finished = 0; // last ticket the main thread has handled
};

TCameraThread::TCameraThread(std::shared_ptr<THttpClient> client, const QString &name)
    : m_client(std::move(client)), m_name(name), m_gate(std::make_shared<Gate>()), m_receiver(MainCallReceiver())
{
    m_receive.OnChunk = [this](TMemoryStreamChunking &stream) { ChunkHandler(stream); };
    if (m_client->HasReceiveHook())
        m_client->OnBlock = [this](const std::uint8_t *data, std::size_t count) { BlockHandler(data, count); };
}

TCameraThread::~TCameraThread()
{
    {
        std::lock_guard lock(m_lock);
        m_terminated = true;
    }
    m_wake.notify_all();
    {
        std::lock_guard lock(m_gate->lock);
        m_gate->closed = true;
    }
    m_gate->done.notify_all();
    if (m_thread.joinable()) {
        // A GET that started after a single Disconnect would not see it, so
        // keep disconnecting until the worker has left its request.
        std::unique_lock lock(m_lock);
        while (!m_finished) {
            lock.unlock();
            m_client->Disconnect();
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        }
        lock.unlock();
        m_thread.join();
    }
    if (m_client->HasReceiveHook())
        m_client->OnBlock = nullptr;
    m_receive.OnChunk = nullptr;
}

void TCameraThread::Resume()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        const QByteArray name = m_name.toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
        Execute();
        std::lock_guard lock(m_lock);
        m_finished = true;
        m_wake.notify_all();
    });
}

void TCameraThread::QueueGet(const QString &url, int receiveMode)
{
    std::lock_guard lock(m_lock);
    m_client->SetReceiveHook(receiveMode != 1);
    m_streamUrl = url;
    for (const Request &r : m_queue)
        if (r.kind == crGet)
            return;
    m_queue.push_back({crGet, QString(), {}});
    m_wake.notify_all();
}

void TCameraThread::QueuePost(const QString &url, const QStringList &fields)
{
    std::lock_guard lock(m_lock);
    m_postResponse.clear();
    m_queue.push_back({crPost, url, fields});
    m_wake.notify_all();
}

void TCameraThread::QueueStop()
{
    std::lock_guard lock(m_lock);
    m_queue.clear();
    m_queue.push_back({crStop, QString(), {}});
    m_wake.notify_all();
}

void TCameraThread::Abort()
{
    {
        std::lock_guard lock(m_lock);
        m_queue.clear();
    }
    const auto handler = OnStop;
    if (handler)
        handler(*this);
}

void TCameraThread::Terminate()
{
    {
        std::lock_guard lock(m_lock);
        m_terminated = true;
    }
    m_wake.notify_all();
}

QString TCameraThread::PostResponse() const
{
    std::lock_guard lock(m_lock);
    return m_postResponse;
}

bool TCameraThread::Pause(int ms)
{
    std::unique_lock lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminated; });
    return !m_terminated;
}

void TCameraThread::Execute()
{
    for (;;) {
        Request request;
        {
            std::lock_guard lock(m_lock);
            if (m_terminated)
                break;
            if (!m_queue.empty()) {
                request = std::move(m_queue.front());
                m_queue.pop_front();
                if (request.kind == crGet)
                    request.url = m_streamUrl;
            }
            m_current.store(request.kind);
        }
        switch (request.kind) {
        case crGet:
            try {
                m_client->Get(request.url, m_receive);
            } catch (...) {
                // The view's watchdog reconnects; the loop goes on.
            }
            break;
        case crStop:
            CallMain(Call::Stop);
            break;
        case crPost:
            if (!Pause(100))
                break;
            try {
                const QString response = m_client->Post(request.url, request.fields);
                {
                    std::lock_guard lock(m_lock);
                    m_postResponse = response;
                }
                CallMain(Call::PostDone, response);
            } catch (...) {
                // No OnPostDone: the view's upload time-out reports it.
            }
            break;
        case crNone: {
            // An idle thread sleeps until a request comes rather than
            // polling: sixteen cameras would wake it thousands of times a
            // second for nothing, and a request starts at once.
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_terminated || !m_queue.empty(); });
            continue;
        }
        }
        // IsBusy stays true through this pause after a request.
        if (!Pause(10))
            break;
    }
    m_current.store(crNone);
}

void TCameraThread::StopCheck()
{
    bool stop;
    {
        std::lock_guard lock(m_lock);
        if (m_terminated) {
            // Leaving: end the running GET now rather than at its next byte.
            m_client->Disconnect();
            return;
        }
        stop = m_current.load() == crStop || (!m_queue.empty() && m_queue.front().kind == crStop);
    }
    if (stop)
        CallMain(Call::Stop);
}

void TCameraThread::ChunkHandler(TMemoryStreamChunking &stream)
{
    StopCheck();
    if (m_current.load() == crGet && OnData)
        OnData(*this, stream.Memory(), stream.Size());
    stream.Clear();
}

void TCameraThread::BlockHandler(const std::uint8_t *data, std::size_t count)
{
    StopCheck();
    // The block goes on as it came; the HTTP layer never sees it.
    if (m_current.load() == crGet && OnData)
        OnData(*this, data, static_cast<std::int64_t>(count));
}

void TCameraThread::NotifyFrameReady()
{
    CallMain(Call::FrameReady);
}

void TCameraThread::RunOnMain(Call call, const QString &text)
{
    // Copies, so a handler that destroys this thread object runs to its end.
    switch (call) {
    case Call::FrameReady:
        if (auto handler = OnFrameReady)
            handler(*this);
        break;
    case Call::Stop:
        if (auto handler = OnStop)
            handler(*this);
        break;
    case Call::PostDone:
        if (auto handler = OnPostDone)
            handler(*this, text);
        break;
    }
}

void TCameraThread::CallMain(Call call, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!m_receiver || !app || QThread::currentThread() == app->thread()) {
        // No event loop to hand over to (or already on it): call directly.
        try {
            RunOnMain(call, text);
        } catch (...) {
        }
        return;
    }
    const std::shared_ptr<Gate> gate = m_gate;
    std::unique_lock lock(gate->lock);
    if (gate->closed)
        return;
    const std::uint64_t ticket = ++gate->issued;
    // Posted under the gate's lock: once the destructor has closed the gate
    // nothing more is posted, and the handler's first lock of the gate orders
    // it after everything this thread did before.
    QCoreApplication::postEvent(m_receiver, new TMainCallEvent([gate, ticket, call, text, this] {
        bool closed;
        {
            std::lock_guard guard(gate->lock);
            closed = gate->closed;
        }
        // closed is only set on this (main) thread, so "this" is alive here.
        if (!closed) {
            try {
                RunOnMain(call, text);
            } catch (...) {
                // A failing handler must not stop the stream.
            }
        }
        {
            std::lock_guard guard(gate->lock);
            gate->finished = std::max(gate->finished, ticket);
        }
        gate->done.notify_all();
    }));
    gate->done.wait(lock, [&] { return gate->finished >= ticket || gate->closed; });
}
