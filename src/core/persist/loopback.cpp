/*
 * Decides whether a request to the local server may pass, testing it in a fixed order: Host
 * header, path form, rate limit, token and, for writes, origin. The port, token, boot codes,
 * sessions and request times live in one process-wide Guard behind one mutex. Public functions
 * take that lock, and the helpers that are handed a Guard rely on the caller holding it. boot
 * obtains the token and configure installs it with its stored sessions; until then the token is
 * empty and no caller can match it. A live session cookie counts as presenting the token.
 */
#include "core/persist/loopback.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>

#include "common/base64.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/browser_sessions.h"

namespace kiv::persist {
namespace {

// The prefix is also the key of the request counters, so all paths caught by one row share its
// budget. The views point at string literals, which outlive the maps that hold them.
struct RateRow {
    std::string_view prefix;
    std::size_t limit;
};

// The first row whose prefix the path begins with counts it.
constexpr std::array<RateRow, 15> RATE_MAX{{
    {"/api/family", 40},
    // Open to anyone at this PC, and each ask is Ed25519 work on up to 40000 characters.
    {"/api/hold/bank-note/verify", 20},
    {"/api/hold/decide", 60},
    {"/api/check/", 60},
    {"/api/money-pause/", 60},
    // The third door to a pause's answer: counted like the other two, so its gate nonce cannot
    // be guessed at any speed through here.
    {"/api/case/", 60},
    {"/api/kiv-check", 30},
    {"/api/scan", 12},
    {"/api/trackers", 30},
    {"/api/payment-legit", 30},
    {"/api/local-shield", 30},
    {"/api/browser-protection", 30},
    {"/api/compliance", 20},
    {"/api/alerts", 40},
    {"/api/blocked/", 30},
}};

// Matched as prefixes and tested before the table, so these paths are not counted by a broader row
// such as /api/trackers.
constexpr std::array<std::string_view, 3> RATE_EXEMPT_PREFIXES{
    "/api/hold/fire-drill", "/api/trackers/now", "/api/trackers/live"};
// Matched exactly, unlike the rate prefixes: a longer path such as /api/health/x still needs the
// token.
constexpr std::array<std::string_view, 4> OPEN_API_PATHS{
    "/api/health", "/api/ui-rev", "/api/witness/spec", "/api/hold/bank-note/verify"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> GUARD_HEADERS{{
    {"x-frame-options", "DENY"},
    {"content-security-policy", "frame-ancestors 'none'"},
    {"x-content-type-options", "nosniff"},
    {"referrer-policy", "no-referrer"},
}};

// Once this many are live, a new session pushes out the oldest.
constexpr std::size_t MAX_SESSIONS = 32;

// The mutex is not recursive. Code that already holds it has to call hosts_for or origins_for
// directly, because allowed_hosts and allowed_origins would lock it a second time.
struct Guard {
    std::mutex lock;
    int port = 8000;
    std::string token;
    std::map<std::string, double> boot_codes;  // code -> expiry
    std::deque<StoredSession> sessions;        // of the token, oldest first
    // Times of the requests let through, per rate row; callers with and without the token are
    // counted apart, so a web page cannot use up the person's own budget.
    std::map<std::string_view, std::deque<double>> rate_with_token;
    std::map<std::string_view, std::deque<double>> rate_without_token;
};

Guard& guard() {
    static Guard instance;
    return instance;
}

// The port is part of each entry: with port 8000, "localhost:8000" is accepted and a bare
// "localhost" is not.
std::vector<std::string> hosts_for(int port) {
    const std::string p = std::to_string(port);
    return {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p};
}

std::vector<std::string> origins_for(int port) {
    const std::string p = std::to_string(port);
    return {"http://127.0.0.1:" + p, "http://localhost:" + p};
}

bool listed(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding that leaves a malformed escape as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the sign: "%41" becomes "A", while "%4" at the end is copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The one decoded form of the path, or nullopt when it could mean two things to two readers:
// dot segments, encoded or doubled slashes, backslashes, control bytes, malformed escapes.
std::optional<std::string> clean_path(std::string_view raw) {
    if (raw.empty()) return std::string("/");
    if (raw.front() != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Decodes exactly once. "%2e%2e" becomes ".." and is caught by the segment check below,
        // while "%252e" becomes the literal text "%2e" and is not decoded again.
        if (c == '%') {
            if (i + 2 >= raw.size()) return std::nullopt;
            const int hi = hex_value(raw[i + 1]);
            const int lo = hex_value(raw[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            // Has to be tested here: once appended, an encoded slash could no longer be told from
            // a real separator.
            if (c == '/' || c == '\\') return std::nullopt;
            i += 2;
        }
        // Looks at the decoded character, so "%00" is refused like a raw control byte. Bytes from
        // 0x80 up pass, which lets UTF-8 names through.
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        path += c;
    }
    if (path.find("//") != std::string::npos) return std::nullopt;
    std::size_t start = 1;
    // The bound is inclusive so that the empty segment after a trailing slash is visited too;
    // "/a/" gives "a" and then "", and both are accepted.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return path;
}

// Everything outside /api/ is open, and so is everything under /api/blocked/.
bool needs_token(std::string_view path) {
    if (!path.starts_with("/api/")) return false;
    if (path.starts_with("/api/blocked/")) return false;
    for (auto open : OPEN_API_PATHS) {
        if (path == open) return false;
    }
    return true;
}

const RateRow* rate_row(std::string_view path) {
    if (path == "/api/health") return nullptr;
    for (auto exempt : RATE_EXEMPT_PREFIXES) {
        if (path.starts_with(exempt)) return nullptr;
    }
    // The first match wins, so a longer prefix must stand before any shorter one that it begins
    // with.
    for (const auto& row : RATE_MAX) {
        if (path.starts_with(row.prefix)) return &row;
    }
    return nullptr;
}

bool token_matches(std::string_view presented, std::string_view expected) {
    // An empty expected token matches nothing, so nobody counts as authorised before a token has
    // been configured.
    if (presented.empty() || expected.empty()) return false;
    if (presented.size() != expected.size()) {
        // The result is discarded on purpose: the call only spends comparison time, and that
        // depends on what was presented rather than on the expected token.
        constant_time_equals(presented, presented);
        return false;
    }
    return constant_time_equals(presented, expected);
}

// The first cookie with the name wins, and its value is percent-decoded. For "a=1; b=2" and the
// name b, the second piece is trimmed before its name is compared.
std::string cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        const std::string_view piece = trim_view(header.substr(0, semi));
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
            return percent_decode(trim_view(piece.substr(eq + 1)));
        }
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return {};
}

// The token a request presents; a session cookie presents the token of its live session.
std::string presented_token(const std::map<std::string, std::string>& headers, Guard& g,
                            double at) {
    // A bearer header settles the matter even when its token is wrong or blank. An empty
    // x-kiv-token, in contrast, falls through to the cookie.
    if (auto it = headers.find("authorization");
        it != headers.end() && starts_with_ci(it->second, "bearer ")) {
        return trim(std::string_view(it->second).substr(7));
    }
    if (auto it = headers.find("x-kiv-token"); it != headers.end()) {
        std::string token = trim(it->second);
        if (!token.empty()) return token;
    }
    if (auto it = headers.find("cookie"); it != headers.end()) {
        const std::string id = cookie_value(it->second, SESSION_COOKIE);
        if (id.empty()) return {};
        // Sessions are stored by the hash of their id, so the cookie's value is hashed before it
        // is compared.
        const std::string presented = session_id_hash(id);
        bool found = false;
        // Runs through all sessions without stopping at a match, so the time taken does not show
        // where in the list the match stood.
        for (const StoredSession& session : g.sessions) {
            if (token_matches(presented, session.id_hash) && session.expires > at) found = true;
        }
        return found ? g.token : std::string();
    }
    return {};
}

bool origin_allowed(const std::map<std::string, std::string>& headers, int port) {
    const auto header = [&](const char* name) {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : trim(it->second);
    };
    const std::vector<std::string> allowed = origins_for(port);
    std::string origin = header("origin");
    // When an Origin is present it decides alone. The Referer is consulted only in its absence,
    // and a request with neither is not allowed.
    if (!origin.empty()) {
        while (!origin.empty() && origin.back() == '/') origin.pop_back();
        return listed(allowed, origin);
    }
    const std::string referer = header("referer");
    if (referer.empty()) return false;
    const std::size_t colon = referer.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = to_lower_ascii(std::string_view(referer).substr(0, colon));
    const std::string_view rest = std::string_view(referer).substr(colon + 3);
    const std::string_view netloc = rest.substr(0, rest.find_first_of("/?#"));
    if (netloc.empty()) return false;
    return listed(allowed, scheme + "://" + std::string(netloc));
}

GuardVerdict refuse(int status, std::string_view error, std::string_view hint = {}) {
    GuardVerdict verdict;
    verdict.refusal.status = status;
    Json body{{"ok", false}, {"error", std::string(error)}};
    if (!hint.empty()) body["hint"] = std::string(hint);
    // The body is built before the headers because content-length is its size in bytes.
    verdict.refusal.body = write_json(body, REPLY_JSON);
    Headers& headers = verdict.refusal.headers;
    headers.emplace_back("content-type", "application/json");
    headers.emplace_back("content-length", std::to_string(verdict.refusal.body.size()));
    for (const auto& [name, value] : GUARD_HEADERS) headers.emplace_back(name, value);
    headers.emplace_back("cache-control", "no-store");
    return verdict;
}

bool has_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (iequals_ascii(key, name)) return true;
    }
    return false;
}

// Called under the guard's lock. A session that cannot be kept still works until the stop.
void save_sessions(const Guard& g) {
    const std::vector<StoredSession> sessions(g.sessions.begin(), g.sessions.end());
    if (const Status saved = save_browser_sessions(g.token, sessions); !saved.ok())
        log::get("loopback")->warn("could not keep the browser sessions: {}", saved.detail);
}

}  // namespace

void configure(int port, std::string_view token) {
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    // Calling again with the same token keeps the sessions and changes only the port.
    if (g.token != token) {
        const std::vector<StoredSession> stored = load_browser_sessions(token, now());
        g.sessions.assign(stored.begin(), stored.end());
        // Has to be read before the token is overwritten. On the first call the old token is
        // empty, so the sessions just loaded are not written straight back.
        const bool replaced = !g.token.empty();
        g.token = std::string(token);
        // A token replaced while running ends the old one's sessions in the file too.
        if (replaced) save_sessions(g);
    }
    g.port = port;
}

void end_browser_sessions() {
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    g.sessions.clear();
    // Saving the empty list removes them from the file too, so they do not return at the next
    // start.
    save_sessions(g);
}

std::vector<std::string> allowed_hosts() {
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    return hosts_for(g.port);
}

std::vector<std::string> allowed_origins() {
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    return origins_for(g.port);
}

std::string get_token() {
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    return g.token;
}

// Gives an empty string when no random bytes are available, so the caller must check before using
// it.
std::string mint_boot_code() {
    const auto bytes = secure_random(24);
    if (!bytes) return {};
    std::string code = base64url_encode(*bytes, false);
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    const double at = now();
    // Codes that were never used are cleared out here, which keeps them from piling up.
    std::erase_if(g.boot_codes, [at](const auto& entry) { return entry.second <= at; });
    g.boot_codes[code] = at + BOOT_TTL;
    return code;
}

bool consume_boot_code(std::string_view code_in) {
    const std::string code = trim(code_in);
    if (code.empty()) return false;
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    auto it = g.boot_codes.find(code);
    if (it == g.boot_codes.end()) return false;
    const double expires = it->second;
    // Erased before its expiry is judged, so a code works at most once and a late attempt uses it
    // up as well.
    g.boot_codes.erase(it);
    return expires > now();
}

std::string SessionCookie::header_value() const {
    // HttpOnly keeps the value out of reach of scripts in the page.
    return name + "=" + value + "; HttpOnly; Max-Age=" + std::to_string(max_age) +
           "; Path=" + path + "; SameSite=" + same_site;
}

std::optional<SessionCookie> session_cookie() {
    const auto bytes = secure_random(32);
    if (!bytes) return std::nullopt;
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    // A session stands for the token, so without a token there is nothing it could present.
    if (g.token.empty()) return std::nullopt;
    const double at = now();
    // Expired sessions go first, so that a live one is dropped only when 32 live ones remain. New
    // sessions are added at the back, which makes the front the oldest.
    std::erase_if(g.sessions, [at](const StoredSession& s) { return s.expires <= at; });
    while (g.sessions.size() >= MAX_SESSIONS) g.sessions.pop_front();
    SessionCookie cookie;
    cookie.name = std::string(SESSION_COOKIE);
    cookie.value = base64url_encode(*bytes, false);
    // Only the hash is kept and saved; the value itself leaves in the returned cookie.
    g.sessions.push_back({session_id_hash(cookie.value), at + SESSION_MAX_AGE});
    save_sessions(g);
    return cookie;
}

bool presents_token(const Headers& request_headers) {
    std::map<std::string, std::string> headers;
    // Names are lower-cased because the lookups use lower-case keys. If a header is repeated, the
    // last value stays.
    for (const auto& [name, value] : request_headers) headers[to_lower_ascii(name)] = value;
    Guard& g = guard();
    std::lock_guard lock(g.lock);
    return token_matches(presented_token(headers, g, now()), g.token);
}

GuardVerdict check_request(const GuardRequest& request) {
    std::map<std::string, std::string> headers;
    int host_headers = 0;
    for (const auto& [name, value] : request.headers) {
        std::string key = to_lower_ascii(name);
        if (key == "host") ++host_headers;
        headers[std::move(key)] = value;
    }

    Guard& g = guard();
    std::lock_guard lock(g.lock);
    // Two Host headers could be read differently by the guard and the server behind it.
    const auto host = headers.find("host");
    // The count is tested first: with no Host header the iterator is the end of the map and must
    // not be read.
    if (host_headers != 1 || !listed(hosts_for(g.port), to_lower_ascii(trim_view(host->second)))) {
        return refuse(400, "Host not allowed");
    }

    const std::string_view target = request.target;
    const std::size_t mark = target.find('?');
    const auto path = clean_path(target.substr(0, mark));
    if (!path) return refuse(400, "Bad request");

    const double at = now();
    const bool with_token = token_matches(presented_token(headers, g, at), g.token);

    // Comes before the token check, so requests about to be refused for a missing token still use
    // up the tokenless budget.
    if (const RateRow* row = rate_row(*path)) {
        auto& times = (with_token ? g.rate_with_token : g.rate_without_token)[row->prefix];
        while (!times.empty() && times.front() <= at - RATE_WINDOW) times.pop_front();
        // A sliding window: with a limit of 12, the thirteenth request inside RATE_WINDOW is
        // refused. Refused requests are not recorded, so repeated tries do not lengthen the wait.
        if (times.size() >= row->limit) return refuse(429, "Too many requests");
        times.push_back(at);
    }

    if (needs_token(*path)) {
        if (!with_token) return refuse(401, "Unauthorized", MISSING_TOKEN_HINT);
        // A missing method counts as GET and therefore skips the origin check.
        const std::string method = request.method.empty() ? "GET" : to_upper_ascii(request.method);
        const bool write =
            method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
        if (write && !origin_allowed(headers, g.port)) return refuse(403, "Origin not allowed");
    }

    GuardVerdict verdict;
    verdict.pass = true;
    // The decoded path is handed on, so whoever routes the request sees the same form that was
    // judged here. The query is passed on undecoded.
    verdict.path = *path;
    verdict.with_token = with_token;
    if (mark != std::string_view::npos) verdict.query = std::string(target.substr(mark + 1));
    return verdict;
}

// Asks the same helpers as check_request, so its answer follows the rules actually applied. It
// expects a path already in decoded form, and leaves rate_limit at its default for uncounted
// paths.
PathGuard guard_for(std::string_view path) {
    PathGuard out;
    out.token = needs_token(path);
    if (const RateRow* row = rate_row(path)) out.rate_limit = row->limit;
    return out;
}

void add_guard_headers(Headers& answer_headers, std::string_view path) {
    for (const auto& [name, value] : GUARD_HEADERS) {
        // A header the answer already carries is kept, so a handler can set its own value.
        if (!has_header(answer_headers, name)) answer_headers.emplace_back(name, value);
    }
    if (path.starts_with("/api/") && !has_header(answer_headers, "cache-control")) {
        answer_headers.emplace_back("cache-control", "no-store");
    }
}

std::string loggable_target(std::string_view target) {
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos) return std::string(target);
    // "/api/x?code=1" becomes "/api/x?[redacted]": the log shows that a query was there without
    // its contents.
    return std::string(target.substr(0, mark)) + "?[redacted]";
}

ApiToken boot() {
    ApiToken token = ensure_api_token();
    // On failure the guard is left as it was, and the returned token tells the caller why.
    if (token.ok()) {
        int port = 8000;
        {
            Guard& g = guard();
            std::lock_guard lock(g.lock);
            // Copied inside its own block so that the lock is released before configure, which
            // takes the same mutex and would otherwise block on it.
            port = g.port;
        }
        configure(port, token.value);
    }
    return token;
}

}  // namespace kiv::persist
