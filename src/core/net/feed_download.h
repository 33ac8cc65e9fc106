// One block-list download: a GET that goes only to addresses the feed gate vetted, follows a
// redirect only after gating and vetting its target again, verifies HTTPS against the system
// roots, takes no proxy from anywhere and refuses a body over its cap rather than cut it.
// Blocking for the whole exchange: run it on the worker pool, never on the engine loop. Any
// thread; calls share nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/net/feed_gate.h"

namespace kiv::net {

inline constexpr std::size_t MAX_FEED_BODY_BYTES = std::size_t{64} << 20;

struct FeedFetchOptions {
    double timeout_seconds = 20.0;  // connecting, and each hop's whole exchange
    std::size_t max_body = MAX_FEED_BODY_BYTES;
    int max_hops = 5;           // requests in all, redirects included
    FeedGateWidening widening;  // tests only
    std::string extra_ca_file;  // PEM roots trusted beside the system's; tests only
};

struct FeedDownload {
    bool ok = false;  // a final answer with a status below 400 came
    long status = 0;  // of the last response; 0 when none came
    std::string body;
    std::string final_url;  // the URL the last request went to
    // When not ok: a gate word (feed_gate.h), "redirect_missing", "too_many_hops",
    // "body_too_large", "http_error" or an exchange failure word (guarded_curl.h).
    std::string error;
    std::string detail;  // the client's own words, for the log; may be empty
};

FeedDownload fetch_feed(std::string_view url, const FeedFetchOptions& options = {});

}  // namespace kiv::net
