// What every request Kiv sends on outside input (block-list downloads, page looks) sets up the
// same way over libcurl: connections pinned to addresses vetted beforehand, no proxy from the
// environment or anywhere else, no redirect followed by the client, TLS 1.2 or later verified
// against the system roots, and one word for each kind of failure. Any thread; every call
// works on the caller's own handle.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::net {

struct CurlEasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

struct GuardedCurlSettings {
    long connect_timeout_ms = 8000;
    long total_timeout_ms = 0;        // the whole exchange; 0 leaves it unbounded
    const char* protocols = "https";  // CURLOPT_PROTOCOLS_STR
    // PEM roots trusted beside the system's; tests only. Borrowed: must outlive the transfer.
    const std::string* extra_ca_file = nullptr;
};

// A fresh handle with the shared settings, or null when libcurl cannot make one.
CurlEasy guarded_easy(const GuardedCurlSettings& settings);

// "host:port:addr,addr" for CURLOPT_RESOLVE (IPv6 addresses in brackets): the only addresses
// curl may connect to for that host and port.
std::string pinned_entry(std::string_view host, int port,
                         const std::vector<std::string>& addresses);

// The kind of a failed exchange: "ConnectTimeout" (no connection in time), "ReadTimeout" (the
// response head did not come in time), "Timeout" (any other time-out), "SSLError",
// "ConnectionError" (refused, reset, nothing answered) or "request_failed".
std::string exchange_failure_word(CURLcode code, CURL* easy, bool head_received);

}  // namespace kiv::net
