/*
 * Decides whether a site's page may be opened, opens it when it may, and folds the outcome into
 * one record of what was seen. `public_get` leads: it settles host and URL, asks `gate_allows`,
 * stops at practice hosts, fetches, then has `classify_fetch` pick the depth. Its results are
 * built by `record`, which swaps unknown words for the most cautious ones and fills blanks from
 * the fetch, so readers meet a small fixed vocabulary. `reach_host` gives hosts one spelling,
 * which lets them be compared as plain text.
 */
#include "core/sense/site/site_reach.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/host_name.h"
#include "common/text.h"
#include "core/net/fetch_url.h"
#include "core/net/public_fetch.h"
#include "core/sense/links/link_shape.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::sense {

// The one holder of the fetch door for page looks (guarded_fetch.h): only `public_get` opens it.
class SiteReach {
    friend ReachRecord public_get(std::string_view url, const GateAsk& ask);
    // Private, so outside the class only the friend above can call it: a new kind of look has to
    // come in through `public_get`, and with that past the gates.
    static Result<net::FetchResult> open(std::string_view url, const net::FetchOptions& options) {
        return net::fetch(url, net::FetchDoor(), options);
    }
};

namespace {

// The words that mean Kiv did not see the page: the gates' and the fetch engine's refusals and
// the exchange failures, the failures of a body that broke off included.
constexpr std::array<std::string_view, 32> COULD_NOT_SEE_ERRORS = {
    "empty",
    "denied",
    "scheme",
    "Timeout",
    "cloaked",
    "no_host",
    "SSLError",
    "demo_host",
    "https_only",
    "ReadTimeout",
    "credentials",
    "gate_denied",
    "unreachable",
    "fetch_failed",
    "no_public_ip",
    "rate_limited",
    "need_dns_name",
    "too_many_hops",
    "ConnectTimeout",
    "resolve_failed",
    "ConnectionError",
    "redirect_missing",
    "private_or_local_ip",
    "bad_url",
    "port",
    "head_too_large",
    "content_coding",
    "redirect_host",
    "request_failed",
    "BodyReadError",
    "ContentDecodingError",
    "body_too_large",
};

std::string word(std::string_view text) { return to_lower_ascii(trim_view(text)); }

// Exact match, case included: the error words mix cases ("Timeout" beside "denied"), so they are
// compared as they come, while depth, gate and source words go through `word` first.
bool contains(std::span<const std::string_view> words, std::string_view text) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

std::string known_depth(std::string_view depth) {
    const std::string lowered = word(depth);
    return contains(DEPTHS, lowered) ? lowered : std::string(DEPTH_NAME);
}

std::string known_gate(std::string_view gate) {
    const std::string lowered = word(gate);
    return contains(GATES_OPEN, lowered) ? lowered : std::string(GATE_DENIED);
}

// A text without "://" is read as a URL of https and the text with its leading slashes removed.
bool has_path_beyond_root(std::string_view text) {
    std::string url = trim(text);
    if (url.find("://") == std::string::npos) {
        const std::size_t start = url.find_first_not_of('/');
        url = "https://" + (start == std::string::npos ? std::string() : url.substr(start));
    }
    if (!net::read_fetch_url(url).error.empty()) return false;
    const std::string_view path = link_path(url);
    return !path.empty() && path != "/";
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Json ReachCopy::to_json() const {
    return {{"depth", depth}, {"gate", gate}, {"allowed", allowed},
            {"error", error}, {"host", host}, {"url", url}};
}

ReachCopy reach_copy(const ReachRecord& reach) {
    return {reach.depth, reach.gate, reach.allowed, reach.error, reach.host, reach.url};
}

bool gate_allows(std::string_view url, const GateAsk& ask) {
    const std::string gate = word(ask.gate);
    const std::string source = word(ask.source);
    if (!contains(GATES_OPEN, gate)) return false;
    // Has to stand before the gates that open without further conditions: a "dns" look with the
    // gate "hold" would otherwise pass on the next line.
    if ((source == "proxy" || source == "dns") && gate != GATE_TRAP_BACK) return false;
    if (gate == GATE_HOLD || gate == GATE_CHECK) return true;
    // Clipboard text counts as a link only when it holds a slash: "example.com" is refused,
    // "example.com/a" passes.
    if (gate == GATE_CLIPBOARD_URL) {
        const auto linkish = [](std::string_view text) {
            const std::string_view trimmed = trim_view(text);
            return !trimmed.empty() && (trimmed.find("://") != std::string_view::npos ||
                                        trimmed.find('/') != std::string_view::npos);
        };
        return linkish(url) || linkish(ask.hostname);
    }
    if (gate == GATE_SHORTENER) {
        if (ask.shortener_with_path) return true;
        return has_path_beyond_root(trim_view(url).empty() ? ask.hostname : url);
    }
    // Unknown gates were refused at the top and the other four have returned. A word added to
    // GATES_OPEN without its own branch would end up here and be judged by `look_spiked`.
    return ask.look_spiked;  // trap_back
}

ReachRecord public_get(std::string_view url_text, const GateAsk& ask) {
    std::string url = trim(url_text);
    std::string host = reach_host(ask.hostname);
    if (host.empty()) host = reach_host(url);
    if (url.empty() && !host.empty()) url = "https://" + host + "/";

    GateAsk asked = ask;
    asked.hostname = host;
    if (!gate_allows(url, asked)) return name_only(ask.gate, host, url, "gate_denied");
    // Comes after the gate check, so this record says allowed although nothing is fetched; its
    // depth stays at the default "name".
    if (net::is_practice_host(host))
        return record(
            {.gate = ask.gate, .allowed = true, .url = url, .host = host, .error = "demo_host"});

    net::FetchOptions options{.allow_http_shortener_hop = ask.allow_http_shortener_hop};
    if (ask.max_hops) options.max_hops = *ask.max_hops;
    Result<net::FetchResult> fetched = SiteReach::open(url, options);
    // Without a result there is only the status, whose detail becomes the error word. The depth is
    // set by hand because the default would read "name".
    if (!fetched.ok()) {
        return record({.depth = DEPTH_COULD_NOT_SEE,
                       .gate = ask.gate,
                       .allowed = true,
                       .url = url,
                       .host = host,
                       .error = fetched.status.detail});
    }
    const net::FetchResult& page = fetched.value;
    // Copies, because `page` refers into `fetched`, whose value is moved into the parts before the
    // URL, host and error are set. The parts hold views, so these strings must also live until
    // `record` returns. `depth` needs no copy: it views a constant.
    const std::string final_url = page.final_url.empty() ? url : page.final_url;
    const std::string final_host = page.final_host.empty() ? host : page.final_host;
    const std::string error = page.error;
    const std::string_view depth = classify_fetch(&page);
    return record({.depth = depth,
                   .gate = ask.gate,
                   .allowed = true,
                   .fetch = std::move(fetched.value),
                   .url = final_url,
                   .host = final_host,
                   .error = error});
}

ReachRecord record(ReachParts parts) {
    ReachRecord out;
    out.depth = known_depth(parts.depth);
    out.gate = known_gate(parts.gate);
    out.allowed = parts.allowed;
    out.how = how_line(out.depth);
    out.url = trim(parts.url);
    out.host = reach_host(parts.host);
    out.error = std::string(parts.error);
    // What the caller gave wins; the fetch only fills blanks. This has to finish before the fetch
    // is moved out below.
    if (parts.fetch) {
        const net::FetchResult& page = *parts.fetch;
        if (out.url.empty()) out.url = page.final_url.empty() ? page.url : page.final_url;
        if (out.host.empty()) out.host = reach_host(page.final_host);
        if (out.error.empty()) out.error = page.error;
    }
    out.fetch = std::move(parts.fetch);
    return out;
}

ReachRecord name_only(std::string_view gate, std::string_view host, std::string_view url,
                      std::string_view error) {
    return record({.gate = gate, .url = url, .host = host, .error = error});
}

std::string_view classify_fetch(const net::FetchResult* fetch) {
    // The error word is tested before `ok`, so a result marked ok whose error is "BodyReadError"
    // still counts as not seen.
    if (!fetch || is_could_not_see_error(fetch->error)) return DEPTH_COULD_NOT_SEE;
    return fetch->ok ? DEPTH_PUBLIC_PAGE : DEPTH_COULD_NOT_SEE;
}

bool is_could_not_see_error(std::string_view error) {
    return contains(COULD_NOT_SEE_ERRORS, error);
}

bool is_could_not_see(const ReachCopy& reach) {
    if (reach.depth == DEPTH_COULD_NOT_SEE) return true;
    // A "name" record with "gate_denied" counts, one without an error does not.
    return is_could_not_see_error(reach.error) && reach.depth != DEPTH_PUBLIC_PAGE;
}

bool is_could_not_see(const ReachRecord& reach) { return is_could_not_see(reach_copy(reach)); }

bool looks_like_public_host(std::string_view text) {
    const std::string host = reach_host(text);
    if (host.empty() || host.find(' ') != std::string::npos) return false;
    std::vector<std::string_view> labels;
    std::size_t groups = 0;
    bool quad = true;
    std::string_view rest = host;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        // An empty label counts as a group but is not kept: "a..com" has three groups and two
        // labels.
        ++groups;
        quad = quad && label.size() >= 1 && label.size() <= 3 && all_digits(label);
        if (!label.empty()) labels.push_back(label);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (quad && groups == 4) return true;
    return labels.size() >= 2 && labels.back().size() >= 2 && !all_digits(labels.back());
}

std::string how_line(std::string_view depth) { return voice::reach_line(known_depth(depth)); }

std::string reach_host(std::string_view text) {
    const std::string_view trimmed = trim_view(text);
    if (trimmed.find("://") != std::string_view::npos) {
        const net::FetchUrl read = net::read_fetch_url(trimmed);
        // An unreadable URL gives no host instead of its raw text, so callers need only test for
        // empty.
        return read.error.empty() ? std::string(strip_www(read.host)) : std::string();
    }
    const NormalHost normal(trimmed);
    return std::string(strip_www(normal.view()));
}

}  // namespace kiv::sense
