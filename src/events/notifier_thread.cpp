#include "events/notifier_thread.h"

#include <QFile>
#include <QMetaObject>

#include <curl/curl.h>
#include <pthread.h>

namespace {

// libcurl's global set-up is not thread-safe: do it once, before any worker
// starts, on the thread that creates the first worker.
void initCurlOnce()
{
    static const bool kDone = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)kDone;
}

} // namespace

NotifierThread::NotifierThread(const char *name) : m_name(name) { initCurlOnce(); }

NotifierThread::~NotifierThread() { stopAndJoin(); }

void NotifierThread::start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
    }
    m_thread = std::thread([this] { run(); });
}

void NotifierThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void NotifierThread::stopAndJoin()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool NotifierThread::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool NotifierThread::callMain(const std::function<void()> &fn)
{
    std::unique_lock lock(m_mutex);
    if (m_stop)
        return false;
    const unsigned ticket = m_callsDone + 1;
    lock.unlock();
    // Stop can only be called on the main thread, so while fn runs there the
    // worker cannot give up waiting and fn's references stay valid.
    QMetaObject::invokeMethod(
        &m_context,
        [this, &fn] {
            {
                std::lock_guard guard(m_mutex);
                if (m_stop)
                    return;
            }
            fn();
            {
                std::lock_guard guard(m_mutex);
                ++m_callsDone;
            }
            m_wake.notify_all();
        },
        Qt::QueuedConnection);
    lock.lock();
    m_wake.wait(lock, [&] { return m_stop || m_callsDone >= ticket; });
    return m_callsDone >= ticket;
}

void NotifierThread::deliver(const QString &text)
{
    callMain([&] {
        if (onMessage)
            onMessage(text);
    });
}

void NotifierThread::setTrustedCertificates(const QString &pemFile)
{
    m_trustedCertificates = QFile::encodeName(pemFile);
}

void NotifierThread::useTls(CURL *h) const
{
    // Plain servers still work; a server that offers TLS gets it before any
    // password is sent, and a certificate that does not check out ends the
    // session instead of falling back to plain.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_trustedCertificates.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, m_trustedCertificates.constData());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
}

bool NotifierThread::certificateRefused(CURLcode rc)
{
    return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH
        || rc == CURLE_SSL_INVALIDCERTSTATUS;
}

QString NotifierThread::untrustedText(const QString &host)
{
    return QStringLiteral("certificate of ") + host + QStringLiteral(" not trusted");
}

int NotifierThread::curlProgress(void *self, long long, long long, long long, long long)
{
    return static_cast<NotifierThread *>(self)->stopping() ? 1 : 0;
}

void NotifierThread::run()
{
    pthread_setname_np(pthread_self(), m_name);
    for (;;) {
        if (stopping())
            return;
        try {
            if (hasWork())
                runPass();
        } catch (const std::exception &e) {
            // A pass that fails outside its own error handling is told and
            // tried again on the next wake; the worker never dies of it.
            deliver(QString::fromUtf8(e.what()));
        }
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, m_interval, [this] { return m_stop; }))
            return;
    }
}
