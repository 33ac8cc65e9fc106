// The guard in front of the local HTTP API: Host check, rate limits, the API token, the origin of
// writes and the protective answer headers, plus boot codes and browser sessions. It works on a
// small request/answer record so any HTTP server can mount it. Safe from any thread: the module's
// state (settings, boot codes, sessions, rate counters) sits behind one lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/persist/secret_box.h"

namespace kiv::persist {

inline constexpr double BOOT_TTL = 90.0;
inline constexpr double RATE_WINDOW = 60.0;
inline constexpr std::string_view SESSION_COOKIE = "kiv_session";
inline constexpr int SESSION_MAX_AGE = 2592000;  // 30 days

using Headers = std::vector<std::pair<std::string, std::string>>;

struct GuardRequest {
    std::string method;  // as received; empty reads "GET"
    std::string
        target;  // the request target as received: the path and an optional "?query", not decoded
    Headers headers;  // as received, in order, names in any case
};

// A refusal, sent as it is: JSON {"ok": false, "error": ...} with the guard headers.
struct GuardAnswer {
    int status = 0;
    Headers headers;
    std::string body;
};

struct GuardVerdict {
    bool pass = false;
    std::string path;   // the path the guard checked (decoded, no query): route on exactly this
    std::string query;  // the raw text after "?", empty when none
    bool with_token = false;  // the API token came (header or live session) and matched
    GuardAnswer refusal;
};

// A new token ends every session; the sessions kept for the same token live on across restarts.
void configure(int port, std::string_view token);
// Signs every browser out: the stored sessions are gone too.
void end_browser_sessions();
std::vector<std::string> allowed_hosts();
std::vector<std::string> allowed_origins();
std::string get_token();

std::string mint_boot_code();                   // 32 characters, valid for one use within 90 s
bool consume_boot_code(std::string_view code);  // uses the code up either way

// The browser session the root page sets after a good boot code. Its value is a random session
// id that the guard maps to the current token; the token itself never goes into a cookie.
struct SessionCookie {
    std::string name;
    std::string value;
    bool http_only = true;
    std::string same_site = "strict";
    std::string path = "/";
    int max_age = SESSION_MAX_AGE;

    std::string header_value() const;  // the Set-Cookie value
};
// A new session for the configured token; none while no token is configured.
std::optional<SessionCookie> session_cookie();

// The checks, in order: one Host header naming the loopback and the port (400); a clean path
// (400); the rate of the route family, counted apart for callers with and without the token
// (429); the token on API routes (401); the origin of API writes (403).
GuardVerdict check_request(const GuardRequest& request);

// True when the headers present the configured token (a header or a live session), as
// check_request reads them; counts against no rate. The API's server sorts calls by it.
bool presents_token(const Headers& headers);

// Adds each guard header the answer lacks, and "cache-control: no-store" on API paths.
void add_guard_headers(Headers& answer_headers, std::string_view path);

// The target as an access log may show it: the query, which can carry a boot code, is redacted.
std::string loggable_target(std::string_view target);

// What the API's server mounts: the request checks before its routes, the headers after them.
class LoopbackMiddleware {
public:
    GuardVerdict before(const GuardRequest& request) const { return check_request(request); }
    void after(std::string_view path, Headers& answer_headers) const {
        add_guard_headers(answer_headers, path);
    }
};

// Makes sure the API token exists and configures the guard with it and the current port.
ApiToken boot();

}  // namespace kiv::persist
