/*
 * Downloads one feed over HTTPS and walks redirects itself, so that each new URL passes
 * feed_url_allowed before curl connects. fetch_feed makes a fresh curl handle and Transfer for
 * each hop, and the callbacks collect and trust_extra_roots work on that Transfer while
 * curl_easy_perform runs. A failure returns at once with a word in the error field; a body is
 * handed over only after a final status below 400.
 */
#include "core/sense/feed_download.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <memory>

#include "core/net/curl_global.h"
#include "core/sense/public_fetch.h"

namespace kiv::sense {
namespace {

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Curl holds raw pointers to this object and its error buffer during the transfer, so it must not
// move or die before curl_easy_perform returns. The CA file path is borrowed from the caller's
// options.
struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool too_large = false;
    const std::string* extra_ca_file = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // The test runs before the append, so the body never exceeds the cap. With a cap of 10 and 8
    // bytes held, 2 more fit and 3 abort.
    if (transfer->body.size() + bytes > transfer->cap) {
        transfer->too_large = true;
        return 0;  // aborts the transfer: a cut list would read as a collapsed one
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// Adds the extra roots to those curl already loaded from the system's store.
CURLcode trust_extra_roots(CURL*, void* ssl_context, void* user) {
    // OpenSSL gives 1 on success. Any other result fails the transfer, so an unreadable extra CA
    // file ends as "SSLError" instead of going on with the system roots alone.
    const auto* transfer = static_cast<const Transfer*>(user);
    return SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_context),
                                         transfer->extra_ca_file->c_str(), nullptr) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// "host:port:addr,addr" for CURLOPT_RESOLVE: the only addresses curl may connect to.
std::string pinned_addresses(const FeedGateAnswer& gate) {
    // IPv6 addresses get brackets because their colons would clash with the separators: an IPv4
    // address A and an IPv6 address B on port 443 give "host:443:A,[B]".
    std::string entry = gate.host + ":" + std::to_string(gate.port) + ":";
    for (std::size_t i = 0; i < gate.addresses.size(); ++i) {
        const std::string& address = gate.addresses[i];
        if (i > 0) entry += ",";
        entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    return entry;
}

std::string failure_word(CURLcode code, CURL* easy, const Transfer& transfer) {
    // Tested first because the abort in collect reaches here as a plain write error, which would
    // otherwise become "request_failed". The curl code covers a size declared too large up front.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return "body_too_large";
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            // A connect time of 0 means no TCP connection was made; a timeout during the TLS
            // handshake or the body therefore reads as "Timeout".
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
            return connected == 0 ? "ConnectTimeout" : "Timeout";
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return "SSLError";
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return "ConnectionError";
        default:
            return "request_failed";
    }
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

FeedDownload fetch_feed(std::string_view url, const FeedFetchOptions& options) {
    net::init_curl_once();
    FeedDownload out;
    std::string current(url);
    // The limit applies to each hop, not to the whole chain: 2.5 seconds gives 2500 ms per
    // request.
    const long timeout_ms = static_cast<long>(options.timeout_seconds * 1000.0);
    // max_hops counts requests, not redirects. With 3, two redirects can be followed and a third
    // ends in "too_many_hops"; 0 or less still allows one request.
    for (int hop = 0; hop < std::max(1, options.max_hops); ++hop) {
        out.final_url = current;
        const FeedGateAnswer gate = feed_url_allowed(current, options.widening);
        if (!gate.ok) {
            out.error = gate.reason;
            return out;
        }
        out.final_url = gate.url;
        const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
        if (!easy) {
            out.error = "request_failed";
            return out;
        }
        Transfer transfer;
        transfer.cap = options.max_body;
        transfer.extra_ca_file = &options.extra_ca_file;
        std::unique_ptr<curl_slist, ListFree> pins;
        // An address literal is connected to as it is; a name only through its vetted addresses.
        if (gate.host.find_first_not_of("0123456789.") != std::string::npos &&
            gate.host.find(':') == std::string::npos) {
            // Curl does not copy this list, so pins must stay alive until the transfer is done.
            pins.reset(curl_slist_append(nullptr, pinned_addresses(gate).c_str()));
        }
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, gate.url.c_str());
        curl_easy_setopt(e, CURLOPT_RESOLVE, pins.get());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        // The loop below handles redirects; if curl followed them, the next host would skip the
        // gate and its pinned addresses.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_PROXY, "");  // an empty proxy also shuts out the environment's
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
        curl_easy_setopt(e, CURLOPT_USERAGENT, BROWSER_UA.data());
        // An empty string offers every encoding curl was built with. Curl unpacks before calling
        // collect, so the cap there counts unpacked bytes, while a declared length is the packed
        // size.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, transfer.error);
        if (!options.extra_ca_file.empty()) {
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, trust_extra_roots);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &transfer);
        }
        const CURLcode code = curl_easy_perform(e);
        // Read before the result check, so a transfer that fails midway still reports its status,
        // such as 200 with "body_too_large".
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
        if (code != CURLE_OK) {
            out.error = failure_word(code, e, transfer);
            out.detail = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
            return out;
        }
        if (is_redirect(out.status)) {
            char* location = nullptr;
            // Curl resolves a relative Location against the current URL, so the gate gets an
            // absolute one. The text belongs to the handle and must be copied into current before
            // this hop's handle is freed.
            curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
            if (location == nullptr || *location == '\0') {
                out.error = "redirect_missing";
                return out;
            }
            current = location;
            continue;
        }
        if (out.status >= 400) {
            out.error = "http_error";
            out.detail = "status " + std::to_string(out.status);
            return out;
        }
        out.ok = true;
        out.body = std::move(transfer.body);
        return out;
    }
    out.error = "too_many_hops";
    return out;
}

}  // namespace kiv::sense
