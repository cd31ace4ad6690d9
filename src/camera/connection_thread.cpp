#include "camera/connection_thread.h"

#include "common/thread_handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <pthread.h>

#include <chrono>

namespace {

// A call handed to the main thread. Qt deletes the event on the main thread
// once delivered, so nothing of it is freed on the worker.
class MainCallEvent : public QEvent {
public:
    explicit MainCallEvent(std::function<void()> run) : QEvent(kind()), run(std::move(run)) { }
    static QEvent::Type kind()
    {
        static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kType;
    }
    std::function<void()> run;
};

// One receiver for all threads, living as long as the application, so a
// call still queued for a destroyed thread object lands somewhere valid.
class MainCallReceiver : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *e) override
    {
        threadHandover::acquire(e);
        if (e->type() != MainCallEvent::kind())
            return QObject::event(e);
        static_cast<MainCallEvent *>(e)->run();
        return true;
    }
};

QObject *mainCallReceiver()
{
    static QPointer<QObject> receiver; // main thread only
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!receiver) {
        if (QThread::currentThread() == app->thread()) {
            receiver = new MainCallReceiver(app);
        } else {
            auto *r = new MainCallReceiver;
            r->moveToThread(app->thread());
            receiver = r;
        }
    }
    return receiver;
}

} // namespace

struct ConnectionThread::Gate {
    std::mutex lock;
    std::condition_variable done;
    // --- Guarded by lock
    bool closed = false; // the thread object is going away: run nothing more
    std::uint64_t issued = 0; // tickets handed out by the worker
    std::uint64_t finished = 0; // last ticket the main thread has handled
};

ConnectionThread::ConnectionThread(std::shared_ptr<HttpClient> client, const QString &name)
    : m_client(std::move(client)), m_name(name), m_gate(std::make_shared<Gate>()), m_receiver(mainCallReceiver())
{
    m_receive.onChunk = [this](ChunkedBuffer &stream) { chunkHandler(stream); };
    if (m_client->hasReceiveHook())
        m_client->onBlock = [this](const std::uint8_t *data, std::size_t count) { blockHandler(data, count); };
}

ConnectionThread::~ConnectionThread()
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
            m_client->disconnect();
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        }
        lock.unlock();
        m_thread.join();
    }
    if (m_client->hasReceiveHook())
        m_client->onBlock = nullptr;
    m_receive.onChunk = nullptr;
}

void ConnectionThread::resume()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        const QByteArray name = m_name.toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
        execute();
        std::lock_guard lock(m_lock);
        m_finished = true;
        m_wake.notify_all();
    });
}

void ConnectionThread::queueGet(const QString &url, int receiveMode)
{
    std::lock_guard lock(m_lock);
    m_client->setReceiveHook(receiveMode != 1);
    m_streamUrl = url;
    for (const Request &r : m_queue)
        if (r.kind == ConnectionRequest::Get)
            return;
    m_queue.push_back({ConnectionRequest::Get, QString(), {}});
    m_wake.notify_all();
}

void ConnectionThread::queuePost(const QString &url, const QStringList &fields)
{
    std::lock_guard lock(m_lock);
    m_postResponse.clear();
    m_queue.push_back({ConnectionRequest::Post, url, fields});
    m_wake.notify_all();
}

void ConnectionThread::queueStop()
{
    std::lock_guard lock(m_lock);
    m_queue.clear();
    m_queue.push_back({ConnectionRequest::Stop, QString(), {}});
    m_wake.notify_all();
}

void ConnectionThread::abort()
{
    {
        std::lock_guard lock(m_lock);
        m_queue.clear();
    }
    const auto handler = onStop;
    if (handler)
        handler(*this);
}

void ConnectionThread::terminate()
{
    {
        std::lock_guard lock(m_lock);
        m_terminated = true;
    }
    m_wake.notify_all();
}

QString ConnectionThread::postResponse() const
{
    std::lock_guard lock(m_lock);
    return m_postResponse;
}

bool ConnectionThread::pause(int ms)
{
    std::unique_lock lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminated; });
    return !m_terminated;
}

void ConnectionThread::execute()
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
                if (request.kind == ConnectionRequest::Get)
                    request.url = m_streamUrl;
            }
            m_current.store(request.kind);
        }
        switch (request.kind) {
        case ConnectionRequest::Get: {
            try {
                m_client->get(request.url, m_receive);
            } catch (const std::exception &) {
                // Kept in the client's lastError(), told with the end below.
            }
            // A stream that ended by itself is told, so that it is opened
            // again at once; one ended for another request is not.
            bool alone;
            {
                std::lock_guard lock(m_lock);
                alone = m_queue.empty() && !m_terminated;
            }
            if (alone)
                callMain(Call::StreamEnded);
            break;
        }
        case ConnectionRequest::Stop: callMain(Call::Stop); break;
        case ConnectionRequest::Post:
            if (!pause(100))
                break;
            try {
                const QString response = m_client->post(request.url, request.fields);
                {
                    std::lock_guard lock(m_lock);
                    m_postResponse = response;
                }
                callMain(Call::PostDone, response);
            } catch (...) {
                // No onPostDone: the pipeline's upload time-out reports it.
            }
            break;
        case ConnectionRequest::None: {
            // An idle thread sleeps until a request comes rather than
            // polling: sixteen cameras would wake it thousands of times a
            // second for nothing, and a request starts at once.
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_terminated || !m_queue.empty(); });
            continue;
        }
        }
        // isBusy stays true through this pause after a request.
        if (!pause(10))
            break;
    }
    m_current.store(ConnectionRequest::None);
}

void ConnectionThread::stopCheck()
{
    bool stop;
    {
        std::lock_guard lock(m_lock);
        if (m_terminated) {
            // Leaving: end the running GET now rather than at its next byte.
            m_client->disconnect();
            return;
        }
        stop = m_current.load() == ConnectionRequest::Stop
            || (!m_queue.empty() && m_queue.front().kind == ConnectionRequest::Stop);
    }
    if (stop)
        callMain(Call::Stop);
}

void ConnectionThread::chunkHandler(ChunkedBuffer &stream)
{
    stopCheck();
    if (m_current.load() == ConnectionRequest::Get && onData)
        onData(*this, stream.memory(), stream.size());
    stream.clear();
}

void ConnectionThread::blockHandler(const std::uint8_t *data, std::size_t count)
{
    stopCheck();
    // The block goes on as it came; the HTTP layer never sees it.
    if (m_current.load() == ConnectionRequest::Get && onData)
        onData(*this, data, static_cast<std::int64_t>(count));
}

void ConnectionThread::notifyFrameReady() { callMain(Call::FrameReady); }

void ConnectionThread::runOnMain(Call call, const QString &text)
{
    // Copies, so a handler that destroys this thread object runs to its end.
    switch (call) {
    case Call::FrameReady:
        if (auto handler = onFrameReady)
            handler(*this);
        break;
    case Call::Stop:
        if (auto handler = onStop)
            handler(*this);
        break;
    case Call::PostDone:
        if (auto handler = onPostDone)
            handler(*this, text);
        break;
    case Call::StreamEnded:
        if (auto handler = onStreamEnded)
            handler(*this);
        break;
    }
}

void ConnectionThread::callMain(Call call, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!m_receiver || !app || QThread::currentThread() == app->thread()) {
        // No event loop to hand over to (or already on it): call directly.
        try {
            runOnMain(call, text);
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
    auto *event = new MainCallEvent([gate, ticket, call, text, this] {
        bool closed;
        {
            std::lock_guard guard(gate->lock);
            closed = gate->closed;
        }
        // closed is only set on this (main) thread, so "this" is alive here.
        if (!closed) {
            try {
                runOnMain(call, text);
            } catch (...) {
                // A failing handler must not stop the stream.
            }
        }
        {
            std::lock_guard guard(gate->lock);
            gate->finished = std::max(gate->finished, ticket);
        }
        gate->done.notify_all();
    });
    threadHandover::release(event);
    QCoreApplication::postEvent(m_receiver, event);
    gate->done.wait(lock, [&] { return gate->finished >= ticket || gate->closed; });
}
