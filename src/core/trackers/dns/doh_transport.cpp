#include "core/trackers/dns/doh_transport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/net/curl_global.h"
#include "core/net/system_roots.h"
#include "platform/thread_name.h"

namespace kiv::trackers {
namespace {

constexpr long MAX_CONNECTIONS_PER_HOST = 8;

struct Request {
    std::string url;
    std::string body;
    std::string response;
    std::function<void(PostResult)> done;
    bool too_large = false;
    char error[CURL_ERROR_SIZE] = {};
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    const std::size_t bytes = size * count;
    if (request->response.size() + bytes > MAX_DNS_MESSAGE_BYTES) {
        request->too_large = true;
        return 0;  // aborts the transfer
    }
    request->response.append(data, bytes);
    return bytes;
}

// libcurl's SSL context hook: every connection checks against the poster's one store.
CURLcode share_trust(CURL*, void* ssl_context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

}  // namespace

struct HttpsPoster::Core {
    PosterOptions options;
    std::mutex mutex;
    std::deque<std::unique_ptr<Request>> queue;  // guarded by mutex
    bool stopping = false;                       // guarded by mutex
    CURLM* multi = nullptr;                      // wakeups under mutex; cleaned up by the thread
    curl_slist* headers = nullptr;
    X509_STORE* trust = nullptr;  // the poster's thread only, once read
    std::thread thread;

    explicit Core(PosterOptions o) : options(std::move(o)) {
        net::init_curl_once();
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        // A resolver without HTTP/2 gets a few reused connections, not one per query in a burst.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, MAX_CONNECTIONS_PER_HOST);
        headers = curl_slist_append(headers, "Content-Type: application/dns-message");
        headers = curl_slist_append(headers, "Accept: application/dns-message");
        headers = curl_slist_append(headers, "Expect:");
    }

    ~Core() {
        curl_slist_free_all(headers);
        X509_STORE_free(trust);
    }

    // The roots of every connection: the system's (where curl was built to look, or the
    // platform's store where curl has none) and the extra file's, read on the first request and
    // kept, since parsing the bundle for each handshake cost most of this thread's time.
    // nullptr, with the reason in `why`, while the extra file cannot be read.
    X509_STORE* trust_store(std::string& why) {
        if (trust != nullptr) return trust;
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) {
            why = "could not make the trust store";
            return nullptr;
        }
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info != nullptr && info->cainfo != nullptr) X509_STORE_load_file(store, info->cainfo);
        // A hashed folder is read per issuer as handshakes need it, into this same store.
        if (info != nullptr && info->capath != nullptr) X509_STORE_load_path(store, info->capath);
        net::add_system_roots(store);
        const std::string& extra = options.extra_ca_file;
        const bool extra_read = extra.empty() || X509_STORE_load_file(store, extra.c_str()) == 1;
        // Loads that found nothing leave errors that curl would take for its own.
        ERR_clear_error();
        if (!extra_read) {
            X509_STORE_free(store);
            why = "error setting certificate file: " + extra;
            return nullptr;
        }
        trust = store;
        return trust;
    }

    CURL* make_easy(Request& r) const {
        CURL* easy = curl_easy_init();
        if (easy == nullptr) return nullptr;
        const long timeout_ms = static_cast<long>(options.timeout_seconds * 1000.0);
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
        curl_easy_setopt(easy, CURLOPT_PROXY,
                         "");  // an empty proxy also shuts out the environment's
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.error);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
        // curl reads no root file of its own; the store read once stands in for them.
        curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, share_trust);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, trust);
        return easy;
    }

    static PostResult result_of(CURL* easy, CURLcode code, Request& r) {
        if (code != CURLE_OK) {
            if (r.too_large) return failed("too_large", "response too large");
            return failed("exchange_failed",
                          r.error[0] != '\0' ? r.error : curl_easy_strerror(code));
        }
        PostResult out;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.value.status);
        out.value.body = std::move(r.response);
        return out;
    }

    static PostResult failed(std::string word, std::string detail = {}) {
        return {Status::refused(std::move(word), std::move(detail)), {}};
    }
    static PostResult closed() { return failed(std::string(CLOSED_ERROR)); }

    void run() {
        platform::set_thread_name("kiv-doh");
        std::map<CURL*, std::unique_ptr<Request>> active;
        std::vector<std::pair<std::unique_ptr<Request>, PostResult>> finished;
        for (;;) {
            std::deque<std::unique_ptr<Request>> fresh;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                fresh.swap(queue);
            }
            for (auto& r : fresh) {
                std::string why;
                if (trust_store(why) == nullptr) {
                    finished.emplace_back(std::move(r), failed("no_trust", std::move(why)));
                    continue;
                }
                CURL* easy = make_easy(*r);
                if (easy == nullptr || curl_multi_add_handle(multi, easy) != CURLM_OK) {
                    if (easy != nullptr) curl_easy_cleanup(easy);
                    finished.emplace_back(std::move(r),
                                          failed("not_started", "could not start the request"));
                    continue;
                }
                active.emplace(easy, std::move(r));
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                const CURLcode code = message->data.result;
                auto found = active.find(easy);
                curl_multi_remove_handle(multi, easy);
                if (found != active.end()) {
                    PostResult result = result_of(easy, code, *found->second);
                    finished.emplace_back(std::move(found->second), std::move(result));
                    active.erase(found);
                }
                curl_easy_cleanup(easy);
            }
            // Callbacks may post again; nothing is locked here.
            for (auto& [request, result] : finished) request->done(std::move(result));
            finished.clear();
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (auto& [easy, request] : active) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            finished.emplace_back(std::move(request), closed());
        }
        {
            std::lock_guard lock(mutex);
            for (auto& r : queue) finished.emplace_back(std::move(r), closed());
            queue.clear();
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        for (auto& [request, result] : finished) request->done(std::move(result));
    }
};

HttpsPoster::HttpsPoster(PosterOptions options)
    : core_(std::make_shared<Core>(std::move(options))) {
    core_->thread = std::thread([core = core_] { core->run(); });
}

HttpsPoster::~HttpsPoster() {
    if (core_->thread.get_id() == std::this_thread::get_id()) {
        // Dropped from one of its own callbacks: let the thread end by itself.
        {
            std::lock_guard lock(core_->mutex);
            core_->stopping = true;
        }
        core_->thread.detach();
        return;
    }
    shutdown();
}

void HttpsPoster::post(std::string url, std::string body, std::function<void(PostResult)> done) {
    auto request = std::make_unique<Request>();
    request->url = std::move(url);
    request->body = std::move(body);
    request->done = std::move(done);
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->stopping) {
            core_->queue.push_back(std::move(request));
            curl_multi_wakeup(core_->multi);
            return;
        }
    }
    request->done(Core::closed());
}

void HttpsPoster::shutdown() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        if (core_->multi != nullptr) curl_multi_wakeup(core_->multi);
    }
    if (core_->thread.joinable() && core_->thread.get_id() != std::this_thread::get_id())
        core_->thread.join();
}

}  // namespace kiv::trackers
