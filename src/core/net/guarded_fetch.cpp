/*
 * Follows one URL through its redirects to a page, treating each hop as a fresh request: the URL
 * is read and checked, its host vetted, and the vetted addresses tried in turn. Curl's callbacks
 * fill one Exchange per try and stop the transfer by returning a short count, so the code curl
 * reports has to be read together with the flags they left. A single deadline spans all hops. The
 * outcome is a word in the result, except for a page whose body broke off, which fails the call.
 */
#include "core/net/guarded_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/net/fetch_budget.h"
#include "core/net/fetch_url.h"
#include "core/net/guarded_curl.h"
#include "core/net/page_signs.h"
#include "core/net/public_fetch.h"

namespace kiv::net {
namespace {

// Not owned. The pointer is atomic, but what it points to is not guarded: it must outlive the
// fetches that picked it up, even after another network is installed.
std::atomic<const FetchNetwork*> installed_network{nullptr};

// All members are empty, which selects the system resolver and direct connections. Being static,
// it can be handed out by reference.
const FetchNetwork& real_network() {
    static const FetchNetwork network;
    return network;
}

// Other 3xx answers, 304 for instance, are handled like pages.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request's state, filled by curl's callbacks on the calling thread.
struct Exchange {
    std::size_t max_body = 0;
    // The head being read.
    long status = 0;
    // Tells finished() whether a failure belongs to the head or to the body.
    bool head_done = false;
    // The line and byte counts run on across interim heads, so a server cannot stretch the caps by
    // sending many of them.
    std::size_t head_lines = 0;
    std::size_t head_bytes = 0;
    int codings = 0;
    std::optional<std::string> location;
    std::string head_error;  // "head_too_large" or "content_coding"
    // The body.
    std::string body;
    bool cut = false;              // the cap was reached; the rest is not read
    bool redirect_closed = false;  // a redirect's body is never read
    bool wire_cap = false;
};

// For "HTTP/2 302" the space is at 6 and the length is 10, just enough for three digits. A
// malformed line gives 0, which also keeps head_done false at the blank line that follows.
long status_of(std::string_view line) {
    // "HTTP/1.1 200 OK", "HTTP/2 302"
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    const std::string_view code = line.substr(space + 1, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stol(std::string(code));
}

// Curl calls this once per head line. Returning 0 for a line that has bytes makes curl stop with
// CURLE_WRITE_ERROR; head_error then tells finished() why.
std::size_t on_head_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    exchange->head_bytes += bytes;
    if (bytes > MAX_HEAD_LINE || ++exchange->head_lines > MAX_HEAD_LINES ||
        exchange->head_bytes > MAX_HEAD_BYTES) {
        exchange->head_error = "head_too_large";
        return 0;
    }
    const std::string_view line = trim_view(std::string_view(data, bytes));
    if (line.empty()) {
        // An interim answer (100, 103) is followed by the real one.
        exchange->head_done = exchange->status >= 200;
        return bytes;
    }
    if (starts_with_ci(line, "HTTP/")) {
        exchange->status = status_of(line);
        // Each status line starts a new head, so what an interim answer said about coding or
        // location must not leak into the final one.
        exchange->codings = 0;
        exchange->location.reset();
        return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    const std::string_view name = trim_view(line.substr(0, colon));
    const std::string_view value = trim_view(line.substr(colon + 1));
    // The first Location wins; later ones are ignored.
    if (iequals_ascii(name, "Location") && !exchange->location) {
        exchange->location = std::string(value);
    } else if (iequals_ascii(name, "Content-Encoding") && !iequals_ascii(value, "identity")) {
        // Decoding layer on layer multiplies what a small answer can grow to.
        exchange->codings += 1 + static_cast<int>(std::count(value.begin(), value.end(), ','));
        // "gzip" counts 1 and passes. "gzip, br" has one comma, counts 2 and is refused, as are
        // two separate header lines with one coding each, since the count adds up over the head.
        if (exchange->codings > 1) {
            exchange->head_error = "content_coding";
            return 0;
        }
    }
    return bytes;
}

// Receives bytes already decoded by curl, so the cap limits the decoded size. With a cap of 48000
// and 47000 bytes held, a piece of 4096 adds 1000 and ends the transfer. A body of exactly 48000
// is not marked as cut.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    // The Location has been read with the head by now, so nothing is lost by closing here.
    if (is_redirect(exchange->status)) {
        exchange->redirect_closed = true;
        return 0;
    }
    // Cannot wrap below zero, because no append takes more than the room left.
    const std::size_t room = exchange->max_body - exchange->body.size();
    exchange->body.append(data, std::min(room, bytes));
    if (bytes > room) {
        exchange->cut = true;
        return 0;  // more than the cap was read: close the response
    }
    return bytes;
}

// Counts bytes as they arrive, where on_body counts them decoded: compressed data that unpacks to
// little could otherwise run on. Exactly 1048576 bytes still pass; a non-zero return aborts the
// transfer.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* exchange = static_cast<Exchange*>(user);
    if (received <= MAX_WIRE_BODY) return 0;
    exchange->wire_cap = true;
    return 1;
}

// Holds references, so what it is built from must outlive the call it is passed to.
struct HopRequest {
    const FetchUrl& url;
    const std::vector<HeaderField>& headers;
    const FetchOptions& options;
    const FetchNetwork& network;
    double deadline = 0;
};

// What one request to one address gave.
struct HopAnswer {
    // Also set true for failures before any connection when trying another address would not help,
    // such as a spent deadline.
    bool connected = false;  // false: the next vetted address may be tried
    std::string error;       // a head-phase word; the fetch ends
    std::string body_error;  // the body broke off; the call fails
    Exchange exchange;
};

std::string bracketed(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// What the request's end means: a page or redirect, a failure of the head (the fetch ends), a
// body that broke off (the call fails), or no connection (the next address may take it).
HopAnswer finished(CURLcode code, CURL* easy, HopAnswer answer) {
    const Exchange& exchange = answer.exchange;
    answer.connected = true;
    // A write error that on_body caused itself is a normal end: the capped body or the redirect is
    // the answer. This must be tested before the failures below.
    const bool closed_on_purpose =
        code == CURLE_WRITE_ERROR && (exchange.cut || exchange.redirect_closed);
    if (code == CURLE_OK || closed_on_purpose) return answer;
    if (!exchange.head_error.empty()) {
        answer.error = exchange.head_error;
    } else if (exchange.head_done) {
        answer.body_error = exchange.wire_cap                    ? "body_too_large"
                            : code == CURLE_BAD_CONTENT_ENCODING ? "ContentDecodingError"
                            : code == CURLE_OPERATION_TIMEDOUT   ? "Timeout"
                                                                 : "BodyReadError";
    } else {
        // No full head came, so a time-out here becomes "ConnectTimeout" or "ReadTimeout". Just
        // the former and "ConnectionError" let the next address be tried; a TLS failure ends the
        // fetch.
        answer.error = exchange_failure_word(code, easy, false);
        answer.connected = answer.error != "ConnectionError" && answer.error != "ConnectTimeout";
    }
    return answer;
}

HopAnswer request_once(const HopRequest& request, const std::string& address) {
    HopAnswer answer;
    const int port = request.url.port;
    const std::optional<FetchTarget> target =
        request.network.connect ? request.network.connect(address, port)
                                : std::optional<FetchTarget>(FetchTarget{address, port});
    // The connector refused this address. Since connected stays false, request_hop moves on to the
    // next one.
    if (!target) {
        answer.error = "ConnectionError";
        return answer;
    }
    // What remains of the whole fetch, not of this hop. With 3 s left, this request gets 3 s in
    // total even if a single wait may last 8.
    const double left = request.deadline - now();
    if (left <= 0) {
        answer.connected = true;
        answer.error = "Timeout";
        return answer;
    }
    const long wait_ms = static_cast<long>(request.options.timeout_seconds * 1000.0);
    // Both limits are kept at 1 ms or more, because curl takes 0 as its default connect limit and
    // as no total limit. With 0.0004 s left, the cast gives 0 and the floor makes it 1.
    const CurlEasy easy = guarded_easy({
        .connect_timeout_ms = std::max(1L, wait_ms),
        .total_timeout_ms = std::max(1L, static_cast<long>(left * 1000.0)),
        .protocols = request.url.scheme == "http" ? "http" : "https",
        .extra_ca_file = &request.network.extra_ca_file,
    });
    if (!easy) {
        answer.connected = true;
        answer.error = "request_failed";
        return answer;
    }
    CURL* e = easy.get();
    Exchange& exchange = answer.exchange;
    exchange.max_body = request.options.max_body;
    // The connection goes to the vetted address (or the test's stand-in for it) whatever the
    // client would make of the name; the pinned answer keeps the name itself from ever being
    // resolved by the client.
    const CurlList connect_to(
        curl_slist_append(nullptr, (request.url.host + ":" + std::to_string(port) + ":" +
                                    bracketed(target->address) + ":" + std::to_string(target->port))
                                       .c_str()));
    const CurlList pinned(
        curl_slist_append(nullptr, pinned_entry(request.url.host, port, {address}).c_str()));
    // Curl keeps pointers to these lists without copying them, so they must live until the
    // transfer is over.
    CurlList headers;
    for (const HeaderField& field : request.headers) {
        const std::string line = std::string(field.name) + ": " + std::string(field.value);
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) break;
        // The append usually returns the same head pointer. Resetting without releasing first
        // would free the list that is about to be kept.
        headers.release();
        headers.reset(grown);
    }
    curl_easy_setopt(e, CURLOPT_URL, request.url.url.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(e, CURLOPT_RESOLVE, pinned.get());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // Makes curl decode the body as well as announce the codings.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 4096L);
    // A wait for data longer than the time-out ends the request.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl takes whole seconds and 0 switches the check off, so 0.5 becomes 1 and 8.0 stays 8.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::ceil(request.options.timeout_seconds))));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_head_line);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
    // Progress calls are off by default; without this on_progress would not run and the wire cap
    // would not hold.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
    // The callbacks write into `answer`: it moves only once the transfer is over.
    const CURLcode code = curl_easy_perform(e);
    return finished(code, e, std::move(answer));
}

// The vetted addresses in the resolver's order, the next one when a connection fails.
HopAnswer request_hop(const HopRequest& request, const std::vector<std::string>& addresses) {
    // Stands when the address list is empty. Otherwise the answer of the last try is returned,
    // with an Exchange of its own, so nothing from a failed try carries over.
    HopAnswer answer;
    answer.error = "ConnectionError";
    for (const std::string& address : addresses) {
        answer = request_once(request, address);
        if (answer.connected) break;
    }
    return answer;
}

// Refusals of the URL itself, before any name is resolved; empty when it may be opened.
std::string url_refusal(const FetchUrl& url, bool plain_http_allowed) {
    if (!url.error.empty()) return url.error;
    if (is_practice_host(url.host)) return "demo_host";
    if (url.scheme != "http" && url.scheme != "https") return "scheme";
    if (url.scheme == "http" && !plain_http_allowed) return "https_only";
    // The port must be the scheme's own: 80 for http, 443 for https. An https URL with :8443 is
    // refused.
    if (url.port != (url.scheme == "http" ? 80 : 443)) return "port";
    if (url.credentials) return "credentials";
    // Stops names such as "localhost" before any lookup, and also IPv6 addresses written with
    // colons alone.
    if (url.host.find('.') == std::string::npos) return "need_dns_name";
    return {};
}

}  // namespace

void use_fetch_network(const FetchNetwork* network) { installed_network.store(network); }

const FetchNetwork* installed_fetch_network() { return installed_network.load(); }

Result<FetchResult> fetch(std::string_view url, const FetchDoor&, const FetchOptions& options) {
    FetchResult out;
    out.url = std::string(url);
    out.final_url = out.url;
    // Moves the record out, so it must be the last use of it on any path. The status is a success
    // even with an error word, as the word itself tells the caller what happened.
    const auto done = [&out](std::string error) {
        out.error = std::move(error);
        return Result<FetchResult>{Status::success(), std::move(out)};
    };
    // Asked for before the URL is looked at, so a refused ticket gives "rate_limited" even for an
    // empty URL.
    const FetchBudget::Ticket ticket = process_fetch_budget().try_start(now());
    if (!ticket) return done("rate_limited");
    std::string current = trim(url);
    if (current.empty()) return done("empty");

    // Read once, so all hops of this fetch use the same network even if another is installed
    // meanwhile.
    const FetchNetwork* installed = installed_network.load();
    const FetchNetwork& network = installed != nullptr ? *installed : real_network();
    std::vector<HeaderField> headers =
        options.headers.empty() ? request_headers() : options.headers;
    const double deadline = now() + WHOLE_FETCH_SECONDS;
    // Zero or a negative number still allows one request.
    const int allowed_hops = std::max(1, options.max_hops);
    bool plain_http_allowed = options.allow_http_shortener_hop;
    // Every move to another page goes through here, so the allowance for plain http ends after the
    // first request and a Sec-Fetch-Site header, if present, stops claiming a directly opened
    // page.
    const auto next_hop = [&](std::string next) {
        current = std::move(next);
        plain_http_allowed = false;
        for (HeaderField& field : headers) {
            if (field.name == "Sec-Fetch-Site") field.value = "cross-site";
        }
    };

    for (int hop = 0; hop < allowed_hops; ++hop) {
        const FetchUrl parsed = read_fetch_url(current);
        // The failures that arise at a host name it; the others leave the host empty.
        const auto failed_at_host = [&](std::string error) {
            out.final_host = parsed.host;
            return done(std::move(error));
        };
        const std::string refusal = url_refusal(parsed, plain_http_allowed);
        if (refusal == "demo_host") return failed_at_host(refusal);
        if (!refusal.empty()) return done(refusal);
        // The empty list admits no local address. Since this runs on each hop, a public page
        // cannot redirect the fetch to an internal host.
        const HostVetting vetted = host_resolves_public(parsed.host, {}, network.resolve);
        if (!vetted.ok()) return failed_at_host(vetted.status.word);

        HopAnswer answer = request_hop({parsed, headers, options, network, deadline}, vetted.value);
        if (!answer.error.empty()) return failed_at_host(answer.error);
        Exchange& exchange = answer.exchange;
        // Reached once a response head has come, so hosts that failed to answer are not listed.
        out.hops.push_back(parsed.host);
        out.status = exchange.status;
        if (is_redirect(exchange.status)) {
            if (!exchange.location || exchange.location->empty()) return done("redirect_missing");
            // A relative Location such as "/next" is resolved against this hop's URL, not the
            // caller's.
            std::string target = resolve_reference(current, *exchange.location);
            if (target.empty()) return done("bad_url");
            if (options.same_host && read_fetch_url(target).host != parsed.host)
                return done("redirect_host");
            next_hop(std::move(target));
            // On the last allowed hop this leaves the loop, and the fetch ends with
            // "too_many_hops".
            continue;
        }
        // Tested after the redirect branch, because a redirect is followed by its head alone. The
        // record gathered so far is dropped.
        if (!answer.body_error.empty())
            return {Status::failure(ErrorCode::cant_read, answer.body_error), {}};

        // The one failure that still hands over the body and the final URL. A page that also looks
        // like a packed kit is not stopped here and goes on as an ordinary page.
        if (options.page_redirects && looks_cloaked(exchange.body) &&
            !looks_packed_kit(exchange.body)) {
            out.body = std::move(exchange.body);
            out.final_url = current;
            out.final_host = std::string(strip_www(parsed.host));
            return done("cloaked");
        }
        std::string page_target =
            options.page_redirects ? html_next_url(exchange.body, current) : std::string();
        // A page that points to itself is taken as final, which avoids a pointless loop. On the
        // last allowed hop the page in hand is returned instead of an error: with one hop allowed,
        // 0 + 1 < 1 is false.
        if (!page_target.empty() && page_target != current && hop + 1 < allowed_hops) {
            next_hop(std::move(page_target));
            continue;
        }
        out.ok = true;
        out.body = std::move(exchange.body);
        out.final_url = current;
        out.final_host = std::string(strip_www(parsed.host));
        return done("");
    }
    return done("too_many_hops");
}

}  // namespace kiv::net
