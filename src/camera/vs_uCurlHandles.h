#pragma once
// Owners for libcurl handles: camera clients, e-mail and FTP workers.

#include <curl/curl.h>

#include <memory>

struct TCurlEasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct TCurlSlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct TCurlMultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct TCurlMimeDeleter {
    void operator()(curl_mime *m) const { curl_mime_free(m); }
};

using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlMime = std::unique_ptr<curl_mime, TCurlMimeDeleter>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiDeleter>;

// A string list that keeps its head as items are appended.
class TCurlSlist {
public:
    void Append(const char *item)
    {
        if (curl_slist *head = curl_slist_append(m_list.get(), item)) {
            (void)m_list.release();
            m_list.reset(head);
        }
    }
    curl_slist *get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, TCurlSlistDeleter> m_list;
};
