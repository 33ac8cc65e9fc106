/*
 * Each hop passes its URL through the feed gate, sets up a fresh curl handle with the addresses
 * the gate returned and collects the body in a Transfer of its own. A redirect only replaces the
 * current URL and starts the next hop, so its target meets the same gate. Every other outcome
 * returns at once, with the body or an error word.
 */
#include "core/net/feed_download.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/net/guarded_curl.h"
#include "core/net/public_fetch.h"

namespace kiv::net {
namespace {

struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool too_large = false;
    char error[CURL_ERROR_SIZE] = {};
};

// Returning fewer bytes than curl handed over makes it fail the transfer with a write error;
// too_large records that the cap was the cause. With a cap of 10 and 8 bytes held, a piece of 2
// still fits and one of 3 aborts.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->cap) {
        transfer->too_large = true;
        return 0;  // aborts the transfer: a cut list would read as a collapsed one
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// The size test comes first because an abort by collect arrives here as a plain write error. A
// nonzero status tells exchange_failure_word that a response had begun.
std::string failure_word(CURLcode code, CURL* easy, const Transfer& transfer) {
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return "body_too_large";
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return exchange_failure_word(code, easy, status != 0);
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

FeedDownload fetch_feed(std::string_view url, const FeedFetchOptions& options) {
    FeedDownload out;
    std::string current(url);
    const long timeout_ms = static_cast<long>(options.timeout_seconds * 1000.0);
    // A max_hops of 0 or less still makes one request. With 5, four redirects can be followed and
    // a fifth ends in too_many_hops.
    for (int hop = 0; hop < std::max(1, options.max_hops); ++hop) {
        out.final_url = current;
        const FeedGateAnswer gate = feed_url_allowed(current, options.widening);
        if (!gate.ok) {
            out.error = gate.reason;
            return out;
        }
        out.final_url = gate.url;
        const CurlEasy easy = guarded_easy({.connect_timeout_ms = timeout_ms,
                                            .total_timeout_ms = timeout_ms,
                                            .protocols = "https",
                                            .extra_ca_file = &options.extra_ca_file});
        if (!easy) {
            out.error = "request_failed";
            return out;
        }
        Transfer transfer;
        transfer.cap = options.max_body;
        CurlList pins;
        // An address literal is connected to as it is; a name only through its vetted addresses.
        if (gate.host.find_first_not_of("0123456789.") != std::string::npos &&
            gate.host.find(':') == std::string::npos) {
            // curl copies the entry's text but not the list, so pins has to live until the
            // transfer is over.
            pins.reset(curl_slist_append(
                nullptr, pinned_entry(gate.host, gate.port, gate.addresses).c_str()));
        }
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, gate.url.c_str());
        curl_easy_setopt(e, CURLOPT_RESOLVE, pins.get());
        curl_easy_setopt(e, CURLOPT_USERAGENT, BROWSER_UA.data());
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        // Refuses early when the declared length is over the cap. collect still has to count,
        // since the length may be absent and a compressed body grows when decoded.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, transfer.error);
        const CURLcode code = curl_easy_perform(e);
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
        if (code != CURLE_OK) {
            out.error = failure_word(code, e, transfer);
            out.detail = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
            return out;
        }
        if (is_redirect(out.status)) {
            char* location = nullptr;
            // curl gives the target as an absolute URL in memory the handle owns, so it is copied
            // into current before this hop's handle is freed.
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

}  // namespace kiv::net
