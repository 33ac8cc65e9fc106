// HTTPS POSTs of DNS messages (RFC 8484) on libcurl's multi interface, driven by one thread
// of their own ("kiv-doh"), so that no request ever blocks the engine loop. Connections are
// reused and multiplexed over HTTP/2 where the resolver offers it. TLS is verified against the
// system trust store (plus an optional extra CA file), read once on a poster's first request and
// shared by all its connections, so a changed CA file takes effect with a new poster; no proxy is
// ever taken from the environment; redirects are not followed.
//
// post() may be called from any thread. Completion callbacks run on the poster's thread, must
// not block, and may post further requests. shutdown() must not be called from a callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::trackers {

// A DNS message cannot be longer than this; a longer body is not an answer.
inline constexpr std::size_t MAX_DNS_MESSAGE_BYTES = 65535;

// The word of requests ended by shutdown(). Every other failure ("no_trust", "not_started",
// "too_large", "exchange_failed") says in its detail why the exchange failed.
inline constexpr std::string_view CLOSED_ERROR = "closed";

struct PostReply {
    long status = 0;   // HTTP status
    std::string body;  // the reply body, at most MAX_DNS_MESSAGE_BYTES
};
// A reply came, or the status says why none did.
using PostResult = Result<PostReply>;

struct PosterOptions {
    double timeout_seconds = 2.5;  // whole exchange, per request
    std::string extra_ca_file;     // PEM roots trusted beside the system store; "" for none
};

class HttpsPoster {
public:
    explicit HttpsPoster(PosterOptions options);
    ~HttpsPoster();
    HttpsPoster(const HttpsPoster&) = delete;
    HttpsPoster& operator=(const HttpsPoster&) = delete;

    // POSTs `body` with Content-Type and Accept "application/dns-message". After shutdown the
    // callback gets CLOSED_ERROR at once, on the calling thread.
    void post(std::string url, std::string body, std::function<void(PostResult)> done);

    // Ends every request in flight (their callbacks get CLOSED_ERROR) and stops the thread.
    void shutdown();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace kiv::trackers
