#pragma once
// Owners for libcurl handles: camera clients, e-mail and FTP workers.

#include <curl/curl.h>

#include <memory>

struct CurlEasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct CurlMultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime *m) const { curl_mime_free(m); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// A string list that keeps its head as items are appended.
class CurlSlist {
public:
    void append(const char *item)
    {
        if (curl_slist *head = curl_slist_append(m_list.get(), item)) {
            (void)m_list.release();
            m_list.reset(head);
        }
    }
    curl_slist *get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, CurlSlistDeleter> m_list;
};
