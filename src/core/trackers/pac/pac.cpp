/*
 * Builds the proxy script that browsers run and keeps the newest one, with its digest, in a
 * process-wide cache. A rebuild copies the bound source under the cache lock, runs it unlocked,
 * turns its inputs into script text and swaps in a new unit. The functions that serve, check or
 * describe the script start from current_pac, so they agree as long as no rebuild falls between
 * their calls. A source has to be bound before a rebuild for its rules to appear; otherwise the
 * script is built from a default PacInputs.
 */
#include "core/trackers/pac/pac.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "common/crypto.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("pac"); }

constexpr std::string_view DISABLED_SCRIPT =
    "function FindProxyForURL(url, host) {\n"
    "  return \"DIRECT\";\n"
    "}\n";
constexpr std::string_view EMPTY_FALLBACK =
    "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n";

// Leaves the function open; build_pac_script appends the rules and the closing brace. Lower-casing
// the host here lets the later === tests match lower-case names. Local names return first, so no
// rule below can send them to the proxy.
constexpr std::string_view HEAD =
    "function FindProxyForURL(url, host) {\n"
    "  host = (host || \"\").toLowerCase();\n"
    "  if (isPlainHostName(host) ||\n"
    "      host === \"127.0.0.1\" ||\n"
    "      host === \"localhost\" ||\n"
    "      host === \"::1\" ||\n"
    "      dnsDomainIs(host, \".local\")) {\n"
    "    return \"DIRECT\";\n"
    "  }\n";

// Game stores, hardware makers and large CDNs: never worth a trip through the proxy.
constexpr std::array<std::string_view, 29> NAMED_CDN = {
    "steampowered.com",
    "steamcommunity.com",
    "steamstatic.com",
    "steamcontent.com",
    "steamserver.net",
    "epicgames.com",
    "unrealengine.com",
    "gog.com",
    "gogalaxy.com",
    "nvidia.com",
    "geforce.com",
    "amd.com",
    "intel.com",
    "asus.com",
    "akamaihd.net",
    "akamaized.net",
    "azureedge.net",
    "cloudflare.net",
    "cloudfront.net",
    "edgekey.net",
    "edgesuite.net",
    "fastly.net",
    "fbcdn.net",
    "googleapis.com",
    "googleusercontent.com",
    "gstatic.com",
    "jsdelivr.net",
    "llnwd.net",
    "s3.amazonaws.com",
};

// The words are pasted into a JavaScript regex literal, so a slash, bracket or quote could end it
// early and break the whole script: "ads|pixel" passes, "ads/" does not. Empty is refused too,
// since an empty pattern would read as "//", the start of a comment.
bool words_safe(std::string_view words) {
    if (words.empty()) return false;
    return std::all_of(words.begin(), words.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '|' || c == '-';
    });
}

// The mutex guards both the source and the pointer. A unit is const once stored and gets replaced,
// not edited, so a reader holding the old pointer keeps a consistent text and digest.
struct Cache {
    std::mutex mutex;
    PacSource source;
    std::shared_ptr<const PacUnit> unit;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

std::shared_ptr<const PacUnit> make_unit(std::string text, std::string host, int port,
                                         bool enabled) {
    auto unit = std::make_shared<PacUnit>();
    // Hashed before the next line moves the text away; the other way round, the digest would be of
    // a moved-from string.
    unit->digest = sha256_hex(text);
    unit->text = std::move(text);
    unit->proxy_host = std::move(host);
    unit->proxy_port = port;
    unit->enabled = enabled;
    return unit;
}

}  // namespace

void bind_pac_source(PacSource source) {
    std::lock_guard lock(cache().mutex);
    cache().source = std::move(source);
}

std::string pac_proxy_word(std::string_view proxy_host, int proxy_port) {
    std::string host(proxy_host.empty() ? std::string_view("127.0.0.1") : proxy_host);
    // An IPv6 address needs brackets so that its colons are not taken for the port separator:
    // "::1" with port 8080 gives "PROXY [::1]:8080". A host already in brackets is left alone.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return "PROXY " + host + ":" + std::to_string(proxy_port);
}

// The script returns at the first line that matches, so the order of the appended parts is their
// priority: custom rules, CDN shortcuts, tails, extras, then the word patterns, with DIRECT for
// the rest.
std::string build_pac_script(bool enabled, std::string_view proxy_host, int proxy_port,
                             const PacInputs& inputs) {
    if (!enabled) return std::string(DISABLED_SCRIPT);
    // A browser whose proxy stopped answering falls through to DIRECT and still browses.
    const std::string water = pac_proxy_word(proxy_host, proxy_port) + "; DIRECT";

    // A custom rule covers its host and every name under it, as it does in DNS and the proxy; a
    // tail or an extra it already covers gets no line of its own.
    std::vector<std::string> rules;
    // The transparent std::less<> lets `covered` look up a string_view without building a string
    // for each parent name.
    std::set<std::string, std::less<>> rule_set;
    for (const auto& raw : inputs.custom_rules) {
        std::string host = normalize_host(raw);
        if (is_pac_safe(host) && rule_set.insert(host).second) rules.push_back(std::move(host));
    }
    const auto covered = [&rule_set](std::string_view name) {
        return for_each_suffix(
            name, [&](std::string_view parent) { return rule_set.find(parent) != rule_set.end(); });
    };
    std::vector<std::string> tails;
    std::set<std::string> seen;
    for (const auto& tail : inputs.tails) {
        // The limit counts accepted tails, so entries that are skipped as unfit, covered or
        // repeated use up none of it.
        if (tails.size() >= PAC_MAX_TAILS) break;
        if (is_pac_safe(tail) && !covered(tail) && seen.insert(tail).second) tails.push_back(tail);
    }
    std::vector<std::string> extras;
    // `seen` is shared with the tails, so a host equal to a tail is not repeated. Extras match
    // exactly, while a tail also matches the names under it.
    for (const auto& host : inputs.extras) {
        if (is_pac_safe(host) && !covered(host) && seen.insert(host).second) extras.push_back(host);
    }

    // The dot in front keeps the match on a label boundary: for "example.com" the line takes
    // "a.example.com" but not "badexample.com".
    const auto covering_line = [](std::string_view name, std::string_view route) {
        return "  if (host === \"" + std::string(name) + "\" || dnsDomainIs(host, \"." +
               std::string(name) + "\")) return \"" + std::string(route) + "\";\n";
    };
    std::string out(HEAD);
    // The person's rules come before the CDN shortcuts: a rule under a CDN apex still counts.
    for (const auto& rule : rules) out += covering_line(rule, water);
    // Sorting and removing repeats makes the output independent of the table's order, so
    // reordering it changes neither the script nor its digest.
    std::vector<std::string_view> cdn(NAMED_CDN.begin(), NAMED_CDN.end());
    std::sort(cdn.begin(), cdn.end());
    cdn.erase(std::unique(cdn.begin(), cdn.end()), cdn.end());
    for (const auto name : cdn) out += covering_line(name, "DIRECT");
    for (const auto& tail : tails) out += covering_line(tail, water);
    for (const auto& host : extras)
        out += "  if (host === \"" + host + "\") return \"" + water + "\";\n";
    if (words_safe(inputs.host_words) && words_safe(inputs.shape_words)) {
        out += "  var shapeRe = /" + inputs.shape_words + "/i;\n";
        // A word must stand between dots, hyphens or the ends of the name: "ads" matches
        // "my-ads.example.com" but not "loads.example.com". The shape pattern above has no such
        // limits.
        out += "  var hostLabRe = /(?:^|[.-])(" + inputs.host_words + ")(?:[.-]|$)/i;\n";
        out += "  if (shapeRe.test(host) || hostLabRe.test(host)) {\n";
        // Needs at least three labels, so "ads.example.com" goes to the proxy while the bare
        // "ads.com" stays DIRECT unless an earlier line named it.
        out += "    if (host.split(\".\").length >= 3) return \"" + water + "\";\n";
        out += "  }\n";
    }
    out += "  return \"DIRECT\";\n}\n";
    return out;
}

std::shared_ptr<const PacUnit> rebuild_pac(std::string_view proxy_host, int proxy_port,
                                           bool enabled) {
    PacSource source;
    {
        std::lock_guard lock(cache().mutex);
        // Copied so that it can be called with the lock released: std::mutex is not recursive, so
        // a source that asked for the current PAC would otherwise deadlock, and a slow one would
        // hold up every reader.
        source = cache().source;
    }
    PacInputs inputs;
    if (enabled && source) {
        try {
            inputs = source();
        } catch (const std::exception& e) {
            // After a failure the inputs stay at their defaults and a script is still built, so
            // the proxy's new address and the enabled flag take effect regardless.
            log()->debug("PAC fire source failed: {}", e.what());
        }
    }
    std::string host(proxy_host.empty() ? std::string_view("127.0.0.1") : proxy_host);
    auto unit =
        make_unit(build_pac_script(enabled, host, proxy_port, inputs), host, proxy_port, enabled);
    std::lock_guard lock(cache().mutex);
    cache().unit = unit;
    return unit;
}

std::shared_ptr<const PacUnit> current_pac() {
    std::lock_guard lock(cache().mutex);
    // Before the first rebuild a disabled unit stands in, so callers never get null. Its enabled
    // flag is false, which tells rebuild_served_pac not to take its host and port for a real
    // proxy.
    if (!cache().unit)
        cache().unit = make_unit(std::string(DISABLED_SCRIPT), "127.0.0.1", 1, false);
    return cache().unit;
}

std::string pac_bytes() {
    auto unit = current_pac();
    return unit->text.empty() ? std::string(EMPTY_FALLBACK) : unit->text;
}

std::string pac_digest() { return current_pac()->digest; }

// True only for the exact text of the current unit; a copy fetched before a rebuild that changed
// the script no longer passes.
bool verify_pac_body(std::string_view body) {
    if (body.empty()) return false;
    return constant_time_equals(sha256_hex(body), pac_digest());
}

std::vector<std::pair<std::string, std::string>> pac_response_headers() {
    std::vector<std::pair<std::string, std::string>> headers{
        {"Cache-Control", "no-cache, max-age=0"}};
    // Read once, so both headers carry the same digest even if a rebuild happens meanwhile. The
    // ETag value is quoted as HTTP requires; the other header has the bare digest.
    const std::string digest = pac_digest();
    if (!digest.empty()) {
        headers.emplace_back("ETag", "\"" + digest + "\"");
        headers.emplace_back("X-Kiv-PAC-Digest", digest);
    }
    return headers;
}

}  // namespace kiv::trackers
