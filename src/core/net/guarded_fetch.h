// The guarded public fetch: the one door through which Kiv itself opens a public web page. One
// GET that looks like a desktop browser opening a new tab, with hard limits: https only (plain
// http only on a short link's first hop, port 80), port 443 otherwise, no credentials in URLs,
// every hop's name vetted against the deny list and its connection pinned to the vetted
// addresses, redirects followed by hand, at most 8 hops, 48000 body bytes, 8 s per wait and 20
// s for the whole fetch, 40 fetches a minute and 8 at once for the whole process. Nothing of
// the person's browser is used or kept: no cookies, no proxy, nothing shared between hops.
// Blocking for the whole exchange: call it from a worker, never from the engine loop. Any
// thread; calls share only the process's fetch budget (fetch_budget.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/net/host_vetting.h"
#include "core/net/public_fetch.h"

namespace kiv::sense {
class SiteReach;
}

namespace kiv::net {

inline constexpr int MAX_FETCH_HOPS = 8;
inline constexpr std::size_t MAX_FETCH_BODY = 48000;
inline constexpr double WHOLE_FETCH_SECONDS = 20.0;
// Response bytes read off the wire before decoding, and the caps on a response head.
inline constexpr long long MAX_WIRE_BODY = 1 << 20;
inline constexpr std::size_t MAX_HEAD_LINE = 8192;
inline constexpr std::size_t MAX_HEAD_LINES = 100;
inline constexpr std::size_t MAX_HEAD_BYTES = 65536;

struct FetchResult {
    bool ok = false;  // a page was read to its end (or to the cap) and was not a bot check
    std::string url;  // as the caller passed it
    // The page read; the caller's URL on every failure but "cloaked".
    std::string final_url;
    // Lower-case, without trailing dots and one leading "www.", on success and "cloaked"; on
    // "demo_host", vetting and exchange failures the lower-case host of the failing hop; else
    // empty.
    std::string final_host;
    long status = 0;   // of the last response, 0 when none came
    std::string body;  // the first decoded bytes, at most the cap; only when ok or "cloaked"
    std::vector<std::string> hops;  // the lower-case host of every request that got a response
    // Empty when ok, else: "rate_limited", "empty", "no_host", "bad_url" (text the strict URL
    // reading refuses), "demo_host", "scheme", "https_only", "port", "credentials",
    // "need_dns_name", a vetting word (host_vetting.h) or "denied", an exchange failure word
    // (guarded_curl.h), "head_too_large", "content_coding" (a response in more than one coding),
    // "redirect_missing", "redirect_host", "cloaked" or "too_many_hops".
    std::string error;
};

struct FetchOptions {
    int max_hops = MAX_FETCH_HOPS;  // requests in all, page-level redirects included; at least 1
    std::size_t max_body = MAX_FETCH_BODY;
    double timeout_seconds = 8.0;           // connecting, and each wait for data
    bool allow_http_shortener_hop = false;  // plain http on the first request (short links)
    // Sent in place of a browser's header set when not empty; the texts outlive the call.
    std::vector<HeaderField> headers;
    // Page-level redirects (meta refresh, script) and the bot-check test: for web pages only.
    bool page_redirects = true;
    // A redirect to another host is refused with "redirect_host" (the URL carries a secret).
    bool same_host = false;
};

// The door token. Only the gate layer can make one, so no other part opens a page without
// passing the gates.
class FetchDoor {
public:
    // The engine's own tests and its benchmark. Defined only in tests/support/fetch_door.cpp,
    // which no shipped program links: a call from Kiv's own code fails the link.
    static FetchDoor for_tests();

private:
    FetchDoor() = default;
    // The gate layer (site_reach.h), the one holder of the door for page looks.
    friend class sense::SiteReach;
    // Requests to the services Kiv names itself (service_request.h).
    friend class ServiceFetch;
};

// Opens the page. A failure of the exchange is a word in the record; the call itself fails
// (status detail: "BodyReadError", "ContentDecodingError", "body_too_large" or a time-out word)
// only when the body broke off while it streamed, which the gate layer reads as nothing seen.
Result<FetchResult> fetch(std::string_view url, const FetchDoor& door,
                          const FetchOptions& options = {});

// ---- The network a test stands in ----

struct FetchTarget {
    std::string address;
    int port = 0;
};

// Where a connection to a vetted address and port really goes; nullopt refuses it.
using FetchConnector =
    std::function<std::optional<FetchTarget>(const std::string& address, int port)>;

// A resolver for names, a connector that sends fake public addresses to loopback fakes (and
// refuses everything else), and a root the fakes' certificates chain to. Empty members keep the
// real resolver, direct connections and the system roots alone.
struct FetchNetwork {
    HostResolver resolve;
    FetchConnector connect;
    std::string extra_ca_file;
};

// Installs `network` for every fetch that starts afterwards; nullptr puts the real network
// back. For tests: the caller keeps ownership and keeps it alive while it is installed.
void use_fetch_network(const FetchNetwork* network);

// The network installed above, or null for the real one: Kiv's other outside connections that
// must stand on the same network (the payment check's TLS probe) read it.
const FetchNetwork* installed_fetch_network();

}  // namespace kiv::net
